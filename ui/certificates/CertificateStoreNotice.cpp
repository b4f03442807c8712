#include "ui/certificates/CertificateStoreNotice.h"

#include <chrono>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "app/Scheduler.h"
#include "ui/certificates/CertificatePageParts.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraPalette.h"
#include "ui/kit/NimbraSelectableLabel.h"
#include "ui/kit/NimbraSymbolView.h"

namespace nimbra {
namespace {

using State = CertificateStoreReport::Line::State;

constexpr auto kCopiedLabelDuration = std::chrono::milliseconds(1800);

// Store names, outcomes and commands are read to be copied: selectable plain text that the
// keyboard reaches too.
NimbraLabel* selectableLabel(int pixelSize, QFont::Weight weight, NimbraColorRole color, QWidget* parent) {
  auto* label = new NimbraSelectableLabel(pixelSize, weight, std::move(color), parent);
  label->setWordWrap(true);
  return label;
}

QColor tintOf(State state) {
  switch (state) {
    case State::done: return nimbraGreen();
    case State::leftUnchanged: return nimbraAmber();
    case State::information: return QColor();
  }
  return QColor();
}

}  // namespace

CertificateStoreNotice::CertificateStoreNotice(const NimbraPageContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(18, 14, 14, 14);
  row->setSpacing(14);
  emblem_ = new NimbraSymbolView("checkmark.seal", 18, nimbraFixedColor(nimbraDeepGreen()), this);
  emblem_->setFrameSize({36, 36});
  row->addWidget(emblem_, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout();
  column->setSpacing(8);
  title_ = new NimbraLabel(QString(), 14, QFont::DemiBold, &NimbraPalette::primaryText, this);
  title_->setWordWrap(true);
  column->addWidget(title_);
  rowsLayout_ = new QGridLayout();
  rowsLayout_->setHorizontalSpacing(10);
  rowsLayout_->setVerticalSpacing(6);
  rowsLayout_->setColumnStretch(1, 1);
  rowsLayout_->setColumnStretch(2, 1);
  column->addLayout(rowsLayout_);

  commandsBox_ = new QWidget(this);
  auto* commandsColumn = new QVBoxLayout(commandsBox_);
  commandsColumn->setContentsMargins(0, 4, 0, 0);
  commandsColumn->setSpacing(6);
  commandsIntroduction_ = selectableLabel(12, QFont::Normal, &NimbraPalette::secondaryText, commandsBox_);
  commandsColumn->addWidget(commandsIntroduction_);
  auto* commandsRow = new QHBoxLayout();
  commandsRow->setSpacing(10);
  auto* commandsFill = new RoundedFill(&NimbraPalette::controlFill, &NimbraPalette::border, 8, commandsBox_);
  auto* commandsFillLayout = new QVBoxLayout(commandsFill);
  commandsFillLayout->setContentsMargins(10, 8, 10, 8);
  commands_ = selectableLabel(12, QFont::Normal, &NimbraPalette::primaryText, commandsFill);
  commands_->setFont(nimbraMonospacedFont(12));
  commandsFillLayout->addWidget(commands_);
  commandsRow->addWidget(commandsFill, 1);
  copy_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), commandsBox_);
  copy_->setTint(nimbraDeepGreen());
  commandsRow->addWidget(copy_, 0, Qt::AlignTop);
  commandsColumn->addLayout(commandsRow);
  column->addWidget(commandsBox_);
  row->addLayout(column, 1);

  close_ = new NimbraCircleButton("xmark", 26, 11, this);
  close_->setFill(&NimbraPalette::controlFill);
  close_->setSymbolColor(&NimbraPalette::primaryText);
  row->addWidget(close_, 0, Qt::AlignTop);

  setNimbraAccessible(this, QAccessible::Grouping, QString());
  connect(copy_, &QAbstractButton::clicked, this, [this] {
    context_.model.copyCertificateStoreCommands();
    setCopied(true);
    context_.scheduler.schedule(kCopiedLabelDuration, this, [this] { setCopied(false); });
  });
  connect(close_, &QAbstractButton::clicked, this, [this] { context_.model.dismissCertificateStoreReport(); });
  connect(&context_.model, &NimbraAppModel::certificateStoreReportChanged, this, [this] {
    copied_ = false;
    refresh();
  });
  connect(&context_.model, &NimbraAppModel::appliedInterfaceLanguageChanged, this, &CertificateStoreNotice::refresh);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  // The label takes the window's text font again when the fonts change; the commands stay fixed-pitch.
  connect(&NimbraAppearance::instance(), &NimbraAppearance::fontsChanged, commands_,
          [this] { commands_->setFont(nimbraMonospacedFont(12)); });
  refresh();
}

void CertificateStoreNotice::refresh() {
  const auto& report = context_.model.certificateStoreReport();
  setVisible(report.has_value());
  if (!report) return;
  const bool complete = report->complete();
  emblem_->setSymbol(complete ? "checkmark.seal" : "exclamationmark.triangle.fill");
  const QColor tint = complete ? nimbraDeepGreen() : nimbraAmber();
  emblem_->setColorRole(nimbraFixedColor(tint));
  emblem_->setCircleFill(nimbraFixedColor(withOpacity(tint, 0.12)));
  title_->setText(report->title());
  setNimbraAccessibleName(this, title_->text());

  for (auto& row : rows_) {
    delete row.symbol;
    delete row.store;
    delete row.outcome;
  }
  rows_.clear();
  for (const auto& line : report->lines()) {
    const QColor lineTint = tintOf(line.state);
    auto* symbol = new NimbraSymbolView(
        line.state == State::done ? "checkmark.circle.fill"
                                  : (line.state == State::leftUnchanged ? "exclamationmark.circle.fill" : "info.circle"),
        13, lineTint.isValid() ? nimbraFixedColor(lineTint) : NimbraColorRole(&NimbraPalette::secondaryText), this);
    symbol->setFrameSize({16, 18});
    auto* store = selectableLabel(12, QFont::Medium, &NimbraPalette::primaryText, this);
    store->setText(line.store);
    auto* outcome = selectableLabel(12, QFont::Normal,
                                    line.state == State::leftUnchanged ? nimbraFixedColor(nimbraAmber())
                                                                       : NimbraColorRole(&NimbraPalette::secondaryText),
                                    this);
    outcome->setText(line.outcome);
    const int index = static_cast<int>(rows_.size());
    rowsLayout_->addWidget(symbol, index, 0, Qt::AlignTop);
    rowsLayout_->addWidget(store, index, 1, Qt::AlignTop);
    rowsLayout_->addWidget(outcome, index, 2, Qt::AlignTop);
    // Shown now rather than on a later turn of the event loop, so the first layout has them.
    for (QWidget* widget : {static_cast<QWidget*>(symbol), static_cast<QWidget*>(store), static_cast<QWidget*>(outcome)}) {
      widget->show();
    }
    rows_.push_back({symbol, store, outcome});
  }

  orderTabStops();

  commandsBox_->setVisible(!report->systemStoreCommands.isEmpty());
  commandsIntroduction_->setText(report->commandsIntroduction());
  // Read as the commands themselves (a label's text is its name), introduced by the line above.
  commands_->setText(report->systemStoreCommands.join(QLatin1Char('\n')));
  setNimbraAccessibleDescription(commands_, commandsIntroduction_->text());
  setCopied(copied_);
  close_->setLabel(qt::localized("关闭结果"));
  // The rows and the commands changed the height the notice needs for its width: the page makes
  // room for it in the same pass.
  commandsBox_->layout()->activate();
  layout()->activate();
  updateGeometry();
  update();
}

// The rows are made anew with each report, after everything else of the page, so the toolkit puts
// them last in the window's Tab chain. The report's stops go back in reading order instead (its
// lines, the commands, the copy and close buttons), right after the page's stop before it.
void CertificateStoreNotice::orderTabStops() {
  QWidget* before = previousInFocusChain();
  while (before && before != this && (before->focusPolicy() == Qt::NoFocus || isAncestorOf(before)))
    before = before->previousInFocusChain();
  std::vector<QWidget*> stops;
  for (const Row& row : rows_) stops.insert(stops.end(), {row.store, row.outcome});
  stops.insert(stops.end(), {commandsIntroduction_, commands_, copy_, close_});
  if (before && before != this) QWidget::setTabOrder(before, stops.front());
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) QWidget::setTabOrder(stops[i], stops[i + 1]);
}

void CertificateStoreNotice::setCopied(bool copied) {
  copied_ = copied;
  copy_->setText(copied ? qt::localized("已复制") : qt::localized("复制命令"));
  copy_->setSymbol(copied ? "checkmark" : "doc.on.doc");
  copy_->updateGeometry();
}

void CertificateStoreNotice::paintEvent(QPaintEvent*) {
  const auto& report = context_.model.certificateStoreReport();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  painter.fillPath(path, palette.surface());
  const QColor tint = report && report->complete() ? nimbraGreen() : nimbraAmber();
  painter.fillPath(path, withOpacity(tint, 0.06));
  painter.setPen(QPen(withOpacity(tint, 0.55), 1));
  painter.drawPath(path);
}

QString CertificateStoreNotice::title() const { return title_->text(); }

QStringList CertificateStoreNotice::rows() const {
  QStringList texts;
  for (const auto& row : rows_) texts << row.store->text() + qt::localized("：") + row.outcome->text();
  return texts;
}

QString CertificateStoreNotice::commandsText() const { return commandsBox_->isHidden() ? QString() : commands_->text(); }

}  // namespace nimbra
