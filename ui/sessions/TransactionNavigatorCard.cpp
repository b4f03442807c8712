#include "ui/sessions/TransactionNavigatorCard.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraAnnouncement.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraByteCount.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/sessions/StatusCodeColor.h"
#include "ui/sessions/payload/DisplaySafeText.h"

namespace nimbra {

namespace {

// A label on a capsule of the control fill (the position counter).
class CapsuleLabel final : public NimbraLabel {
 public:
  CapsuleLabel(QWidget* parent) : NimbraLabel(QString(), 10, QFont::Medium, &NimbraPalette::secondaryText, parent) {
    setContentsMargins(7, 3, 7, 3);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(NimbraPalette::current().controlFill());
      painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
    NimbraLabel::paintEvent(event);
  }
};

}  // namespace

// --- Summary row ---

TransactionSummaryRow::TransactionSummaryRow(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(66);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setNimbraAccessible(this, QAccessible::StaticText, QString());
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

QString TransactionSummaryRow::statusText() const {
  return summary_.statusCode ? displaySafeText(*summary_.statusCode) : qt::localized("等待响应");
}

void TransactionSummaryRow::setSummary(std::size_t index, TransactionSummary summary) {
  index_ = index;
  summary_ = std::move(summary);
  setNimbraAccessibleName(this, QString::number(index_ + 1) + QLatin1Char(' ') + spokenSummary());
  update();
}

QString TransactionSummaryRow::spokenSummary() const {
  return QStringList{displaySafeText(summary_.method), displaySafeText(summary_.target), statusText(),
                     formatByteCount(summary_.byteCount)}
      .join(QStringLiteral(" "));
}

void TransactionSummaryRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath shape = nimbraRoundedRect(area, 10);
  painter.fillPath(shape, palette.raisedSurface());
  painter.setPen(QPen(withOpacity(nimbraCoral(), 0.55), 1.0));
  painter.drawPath(shape);

  const double middle = height() / 2.0;
  double x = 14;
  const double right = width() - 14;

  // Number badge.
  const QRectF badge(x, middle - 15, 30, 30);
  painter.setPen(Qt::NoPen);
  painter.setBrush(withOpacity(nimbraCoral(), 0.13));
  painter.drawEllipse(badge);
  painter.setFont(nimbraFont(11, QFont::DemiBold));
  painter.setPen(nimbraCoral());
  painter.drawText(badge, Qt::AlignCenter, QString::number(index_ + 1));
  x = badge.right() + 12;

  // Size, then the status capsule, from the trailing edge.
  const QFont sizeFont = nimbraMonospacedFont(10);
  const QString size = formatByteCount(summary_.byteCount);
  const double sizeWidth = std::max(48.0, QFontMetricsF(sizeFont).horizontalAdvance(size));
  painter.setFont(sizeFont);
  painter.setPen(palette.secondaryText());
  painter.drawText(QRectF(right - sizeWidth, 0, sizeWidth, height()), Qt::AlignRight | Qt::AlignVCenter, size);

  const QFont statusFont = nimbraMonospacedFont(10, QFont::DemiBold);
  const QString status = QFontMetricsF(statusFont).elidedText(statusText(), Qt::ElideRight, 120);
  const QColor statusColor =
      statusCodeColor(summary_.statusCode ? std::optional<std::string_view>(*summary_.statusCode) : std::nullopt);
  const double statusWidth = QFontMetricsF(statusFont).horizontalAdvance(status) + 16;
  const QRectF capsule(right - sizeWidth - 12 - statusWidth, middle - 10, statusWidth, 20);
  painter.setPen(Qt::NoPen);
  painter.setBrush(withOpacity(statusColor, 0.1));
  painter.drawRoundedRect(capsule, 10, 10);
  painter.setFont(statusFont);
  painter.setPen(statusColor);
  painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, status);

  // Method and target between them; the target gives way first, cut in the middle.
  const QFont methodFont = nimbraMonospacedFont(13, QFont::Bold);
  const QString method = displaySafeText(summary_.method);
  const double methodWidth =
      std::min(QFontMetricsF(methodFont).horizontalAdvance(method), std::max(0.0, capsule.left() - 8 - x));
  painter.setFont(methodFont);
  painter.setPen(nimbraCoral());
  painter.drawText(QRectF(x, 0, methodWidth, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(methodFont).elidedText(method, Qt::ElideRight, methodWidth));
  x += methodWidth + 12;
  const QFont targetFont = nimbraMonospacedFont(12, QFont::Medium);
  const double targetWidth = std::max(0.0, capsule.left() - 8 - x);
  painter.setFont(targetFont);
  painter.setPen(palette.primaryText());
  painter.drawText(QRectF(x, 0, targetWidth, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(targetFont).elidedText(displaySafeText(summary_.target), Qt::ElideMiddle, targetWidth));
}

// --- Position indicator ---

TransactionPositionIndicator::TransactionPositionIndicator(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setNimbraAccessible(this, QAccessible::ProgressBar, QString());
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void TransactionPositionIndicator::setPosition(std::size_t index, std::size_t count) {
  setNimbraAccessibleName(this, QStringLiteral("%1 / %2").arg(index + 1).arg(count));
  if (index == index_ && count == count_) return;
  index_ = index;
  count_ = count;
  updateGeometry();
  update();
}

double TransactionPositionIndicator::filledWidth() const {
  if (count_ == 0) return 0;
  return std::max(static_cast<double>(index_ + 1) / static_cast<double>(count_) * kBarWidth, 10.0);
}

QSize TransactionPositionIndicator::sizeHint() const { return {static_cast<int>(kBarWidth), showsDots() ? 9 : 8}; }

void TransactionPositionIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const NimbraPalette palette = NimbraPalette::current();
  const double middle = height() / 2.0;
  if (showsDots()) {
    constexpr double kDot = 5;
    constexpr double kGap = 7;
    for (std::size_t i = 0; i < count_; ++i) {
      painter.setBrush(i == index_ ? nimbraCoral() : palette.border());
      painter.drawEllipse(QRectF(i * (kDot + kGap), middle - kDot / 2, kDot, kDot));
    }
    return;
  }
  const QRectF track(0, middle - 2, kBarWidth, 4);
  painter.setBrush(palette.border());
  painter.drawRoundedRect(track, 2, 2);
  painter.setBrush(nimbraCoral());
  painter.drawRoundedRect(QRectF(track.left(), track.top(), filledWidth(), track.height()), 2, 2);
}

// --- The card ---

TransactionNavigatorCard::TransactionNavigatorCard(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  title_ = new NimbraLabel(QString(), 13, QFont::DemiBold, &NimbraPalette::primaryText, this);
  counter_ = new CapsuleLabel(this);
  previous_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), this);
  previous_->setSymbol("chevron.left");
  next_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), this);
  next_->setSymbol("chevron.right");
  all_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), this);
  all_->setSymbol("list.bullet");
  header->addWidget(title_, 0, Qt::AlignVCenter);
  header->addWidget(counter_, 0, Qt::AlignVCenter);
  header->addStretch(1);
  header->addWidget(previous_, 0, Qt::AlignVCenter);
  header->addWidget(next_, 0, Qt::AlignVCenter);
  header->addWidget(all_, 0, Qt::AlignVCenter);
  column->addLayout(header);

  summary_ = new TransactionSummaryRow(this);
  column->addWidget(summary_);
  position_ = new TransactionPositionIndicator(this);
  position_->setContentsMargins(0, 2, 0, 2);
  column->addWidget(position_);

  connect(previous_, &QAbstractButton::clicked, this, &TransactionNavigatorCard::previousClicked);
  connect(next_, &QAbstractButton::clicked, this, &TransactionNavigatorCard::nextClicked);
  connect(all_, &QAbstractButton::clicked, this, &TransactionNavigatorCard::allTransactionsClicked);
}

void TransactionNavigatorCard::refresh(const SharedHTTPTransactions& transactions, std::size_t shownIndex) {
  const std::size_t count = transactions ? transactions->transactions.size() : 0;
  title_->setText(qt::localized("HTTP 事务"));
  counter_->setText(QStringLiteral("%1 / %2").arg(shownIndex + 1).arg(count));
  setNimbraAccessibleName(previous_, qt::localized("上一个事务"));
  previous_->setToolTip(qt::localized("上一个事务"));
  setNimbraAccessibleName(next_, qt::localized("下一个事务"));
  next_->setToolTip(qt::localized("下一个事务"));
  all_->setText(qt::localized("全部事务"));
  previous_->setEnabled(shownIndex > 0);
  next_->setEnabled(shownIndex + 1 < count);
  if (shownIndex < count) summary_->setSummary(shownIndex, TransactionSummary::of(transactions->transactions[shownIndex]));
  position_->setPosition(shownIndex, count);
  // Going to another transaction of the same session is heard: the user stays on the button,
  // the card changes beside it. Another session, and a refresh of the same place, say nothing.
  const bool sameTransactions = transactions && !shown_.transactions.owner_before(transactions) &&
                                !transactions.owner_before(shown_.transactions);
  if (shownIndex < count && sameTransactions && shown_.index != shownIndex)
    announceToAssistiveTechnology(this, counter_->text() + QLatin1Char(' ') + summary_->spokenSummary());
  shown_ = Shown{transactions, shownIndex};
}

void TransactionNavigatorCard::hideEvent(QHideEvent* event) {
  shown_ = {};
  QWidget::hideEvent(event);
}

}  // namespace nimbra
