#include "ui/sessions/AllTransactionsPopover.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraByteCount.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraModalLayer.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraPopupPlacement.h"
#include "ui/sessions/StatusCodeColor.h"
#include "ui/sessions/core/TransactionSummary.h"
#include "ui/sessions/payload/DisplaySafeText.h"

namespace nimbra {

namespace {
constexpr int kRowSpacing = 6;
constexpr int kListPadding = 10;
}  // namespace

// --- Model ---

void AllTransactionsModel::setTransactions(SharedHTTPTransactions transactions, std::size_t currentIndex) {
  beginResetModel();
  transactions_ = std::move(transactions);
  currentIndex_ = currentIndex;
  endResetModel();
}

const NimbraHTTPTransaction& AllTransactionsModel::transactionAt(int row) const {
  return transactions_->transactions.at(static_cast<std::size_t>(row));
}

int AllTransactionsModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !transactions_) return 0;
  return static_cast<int>(transactions_->transactions.size());
}

QVariant AllTransactionsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  const TransactionSummary summary = TransactionSummary::of(transactionAt(index.row()));
  return QStringList{QString::number(index.row() + 1), displaySafeText(summary.method), displaySafeText(summary.target),
                     summary.statusCode ? displaySafeText(*summary.statusCode) : QStringLiteral("—"),
                     formatByteCount(summary.byteCount)}
      .join(QStringLiteral(" "));
}

// --- Delegate ---

QSize AllTransactionsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), kRowHeight};
}

void AllTransactionsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= model_.rowCount()) return;
  const NimbraPalette palette = NimbraPalette::current();
  const TransactionSummary summary = TransactionSummary::of(model_.transactionAt(index.row()));
  const bool current = static_cast<std::size_t>(index.row()) == model_.currentIndex();
  const QRectF row = QRectF(option.rect);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (current) painter->fillPath(nimbraRoundedRect(row, 8), withOpacity(nimbraCoral(), palette.choose(0.16, 0.08)));
  const double middle = row.center().y();
  double x = row.left() + 10;
  const double right = row.right() - 10;

  const QRectF badge(x, middle - 12, 24, 24);
  painter->setPen(Qt::NoPen);
  painter->setBrush(current ? withOpacity(nimbraCoral(), 0.13) : palette.controlFill());
  painter->drawEllipse(badge);
  painter->setFont(nimbraFont(10, QFont::DemiBold));
  painter->setPen(current ? nimbraCoral() : palette.secondaryText());
  painter->drawText(badge, Qt::AlignCenter, QString::number(index.row() + 1));
  x = badge.right() + 9;

  const QFont methodFont = nimbraMonospacedFont(11, QFont::Bold);
  painter->setFont(methodFont);
  painter->setPen(nimbraCoral());
  painter->drawText(QRectF(x, row.top(), 44, row.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    QFontMetricsF(methodFont).elidedText(displaySafeText(summary.method), Qt::ElideRight, 44));
  x += 44 + 9;

  const QFont sizeFont = nimbraMonospacedFont(9);
  painter->setFont(sizeFont);
  painter->setPen(palette.secondaryText());
  painter->drawText(QRectF(right - 48, row.top(), 48, row.height()), Qt::AlignRight | Qt::AlignVCenter,
                    formatByteCount(summary.byteCount));

  const QFont statusFont = nimbraMonospacedFont(9, QFont::DemiBold);
  const QString status = summary.statusCode
                             ? QFontMetricsF(statusFont).elidedText(displaySafeText(*summary.statusCode), Qt::ElideRight, 80)
                             : QStringLiteral("—");
  const QColor statusColor =
      statusCodeColor(summary.statusCode ? std::optional<std::string_view>(*summary.statusCode) : std::nullopt);
  const double statusWidth = QFontMetricsF(statusFont).horizontalAdvance(status) + 12;
  const QRectF capsule(right - 48 - 9 - statusWidth, middle - 8, statusWidth, 16);
  painter->setPen(Qt::NoPen);
  painter->setBrush(withOpacity(statusColor, 0.1));
  painter->drawRoundedRect(capsule, 8, 8);
  painter->setFont(statusFont);
  painter->setPen(statusColor);
  painter->drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, status);

  const QFont targetFont = nimbraMonospacedFont(11, QFont::Medium);
  const double targetWidth = std::max(0.0, capsule.left() - 6 - x);
  painter->setFont(targetFont);
  painter->setPen(palette.primaryText());
  painter->drawText(QRectF(x, row.top(), targetWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    QFontMetricsF(targetFont).elidedText(displaySafeText(summary.target), Qt::ElideMiddle, targetWidth));
  painter->restore();
}

// --- Popover ---

AllTransactionsPopover::AllTransactionsPopover(QWidget* parent) : QWidget(parent, Qt::Popup) {
  // Tab walks the list and the close button only; the focus goes back to the button that opened it.
  new NimbraModalLayer(this);
  // Read as a dialog of the window it opens in, named by its title.
  setNimbraAccessible(this, QAccessible::Dialog, QString());
  setFixedSize(kSize, kSize);
  setAttribute(Qt::WA_TranslucentBackground, false);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(14, 14, 14, 14);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  title_ = new NimbraLabel(QString(), 15, QFont::DemiBold, &NimbraPalette::primaryText, this);
  subtitle_ = new NimbraLabel(QString(), 11, QFont::Normal, &NimbraPalette::secondaryText, this);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  header->addLayout(texts, 1);
  close_ = new NimbraCircleButton("xmark", 26, 10, this);
  header->addWidget(close_, 0, Qt::AlignVCenter);
  column->addLayout(header);

  auto* divider = new QWidget(this);
  divider->setFixedHeight(1);
  divider->setObjectName(QStringLiteral("divider"));
  column->addWidget(divider);

  model_ = new AllTransactionsModel(this);
  list_ = new QListView(this);
  list_->setModel(model_);
  list_->setItemDelegate(new AllTransactionsDelegate(*model_, list_));
  list_->setUniformItemSizes(true);
  list_->setSpacing(kRowSpacing / 2);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette transparent = list_->palette();
  transparent.setColor(QPalette::Base, Qt::transparent);
  list_->setPalette(transparent);
  auto* listArea = new QVBoxLayout;
  const int inset = kListPadding - kRowSpacing / 2;
  listArea->setContentsMargins(inset, inset, inset, inset);
  listArea->addWidget(list_);
  column->addLayout(listArea, 1);

  connect(close_, &QAbstractButton::clicked, this, &QWidget::close);
  connect(list_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) emit transactionChosen(index.row());
  });
  connect(list_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
    if (index.isValid()) emit transactionChosen(index.row());
  });
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void AllTransactionsPopover::present(const SharedHTTPTransactions& transactions, std::size_t currentIndex, QWidget* anchor) {
  const int count = transactions ? static_cast<int>(transactions->transactions.size()) : 0;
  title_->setText(qt::localized("全部 HTTP 事务"));
  subtitle_->setText(qt::localizedFormat("共 %@ 条，点击可切换详情", QString::number(count)));
  close_->setLabel(qt::localized("关闭"));
  setNimbraAccessibleName(this, title_->text());
  setNimbraAccessibleName(list_, title_->text());
  model_->setTransactions(transactions, currentIndex);

  if (anchor) placeNimbraPopup(this, anchor, NimbraPopupSide::above, NimbraPopupAlignment::centred, 6);
  show();
  if (count > 0) {
    const QModelIndex current = model_->index(static_cast<int>(std::min<std::size_t>(currentIndex, count - 1)));
    list_->setCurrentIndex(current);
    list_->scrollTo(current, QAbstractItemView::PositionAtCenter);
  }
  list_->setFocus();
}

void AllTransactionsPopover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const NimbraPalette palette = NimbraPalette::current();
  painter.fillRect(rect(), palette.raisedSurface());
  if (auto* divider = findChild<QWidget*>(QStringLiteral("divider"))) painter.fillRect(divider->geometry(), palette.border());
  painter.setPen(QPen(palette.border(), 1.0));
  painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void AllTransactionsPopover::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  emit closed();
}

}  // namespace nimbra
