#include "ui/shell/NimbraGlobalStatusBar.h"

#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraByteCount.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraMotion.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraStatusDot.h"
#include "ui/kit/NimbraSymbolView.h"
#include "ui/kit/NimbraSymbols.h"

namespace nimbra {
namespace {

constexpr std::chrono::milliseconds kHoverDuration{140};
constexpr int kSymbolSpacing = 6;

// A thin vertical line between the bar's items.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 18); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), NimbraPalette::current().border()); }
};

QString decimal(std::uint64_t count) { return QString::number(count); }

}  // namespace

NimbraStatusRulesButton::NimbraStatusRulesButton(QWidget* parent) : QAbstractButton(parent) {
  setFixedHeight(32);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

QSize NimbraStatusRulesButton::sizeHint() const {
  const double text = QFontMetricsF(nimbraFont(12)).horizontalAdvance(this->text());
  // padding 10 | bookmark | 6 | text | 8 | chevron (+2 when hovered) | padding 10
  return QSize(static_cast<int>(std::ceil(10 + 14 + kSymbolSpacing + text + 8 + 14 + 2 + 10)), 32);
}

void NimbraStatusRulesButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  animateHover(true);
}

void NimbraStatusRulesButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  animateHover(false);
}

void NimbraStatusRulesButton::animateHover(bool hovered) {
  if (animation_) animation_->stop();
  animation_ = nimbraAnimate(this, hover_, hovered ? 1.0 : 0.0, kHoverDuration, nimbraEaseOut(), [this](double value) {
    hover_ = value;
    update();
  });
}

void NimbraStatusRulesButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  if (hover_ > 0) painter.fillPath(nimbraRoundedRect(QRectF(rect()), 8), withOpacity(nimbraGreen(), 0.12 * hover_));
  const QColor rest = palette.secondaryText();
  const QColor hot = nimbraDeepGreen();
  const auto lerp = [this](float a, float b) { return a + (b - a) * static_cast<float>(hover_); };
  const QColor color = QColor::fromRgbF(lerp(rest.redF(), hot.redF()), lerp(rest.greenF(), hot.greenF()),
                                        lerp(rest.blueF(), hot.blueF()));
  double x = 10;
  paintNimbraSymbol(painter, QRectF(x, 0, 14, height()), "bookmark", 15, color);
  x += 14 + kSymbolSpacing;
  const QFont font = nimbraFont(12);
  const double textWidth = QFontMetricsF(font).horizontalAdvance(text());
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
  x += textWidth + 8 + 2.0 * hover_;
  paintNimbraSymbol(painter, QRectF(x, 0, 14, height()), "chevron.right", 16, color);
  if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    painter.setPen(QPen(withOpacity(nimbraGreen(), 0.8), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(nimbraRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7));
  }
}

NimbraGlobalStatusBar::NimbraGlobalStatusBar(NimbraAppModel& model, std::function<void()> onRulesSelected, QWidget* parent)
    : QWidget(parent), model_(model) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(26, 0, 26, 0);
  row->setSpacing(18);

  dot_ = new NimbraStatusDot(10, this);
  row->addWidget(dot_, 0, Qt::AlignVCenter);
  state_ = new NimbraLabel(QString(), 13, QFont::DemiBold, &NimbraPalette::primaryText, this);
  row->addWidget(state_);
  row->addWidget(new Divider(this), 0, Qt::AlignVCenter);
  connections_ = new NimbraLabel(QString(), 12, QFont::Normal, &NimbraPalette::primaryText, this);
  row->addWidget(connections_);
  row->addWidget(new Divider(this), 0, Qt::AlignVCenter);
  bytes_ = new NimbraLabel(QString(), 12, QFont::Normal, &NimbraPalette::primaryText, this);
  row->addWidget(bytes_);
  row->addWidget(new Divider(this), 0, Qt::AlignVCenter);
  auto* decryption = new QHBoxLayout();
  decryption->setSpacing(kSymbolSpacing);
  decryptionSymbol_ = new NimbraSymbolView("lock", 15, &NimbraPalette::secondaryText, this);
  decryption_ = new NimbraLabel(QString(), 12, QFont::Normal, &NimbraPalette::secondaryText, this);
  decryption->addWidget(decryptionSymbol_, 0, Qt::AlignVCenter);
  decryption->addWidget(decryption_);
  row->addLayout(decryption);
  row->addStretch(1);

  warning_ = new QWidget(this);
  auto* warningRow = new QHBoxLayout(warning_);
  warningRow->setContentsMargins(0, 0, 0, 0);
  warningRow->setSpacing(kSymbolSpacing);
  warningRow->addWidget(new NimbraSymbolView("exclamationmark.triangle", 15, nimbraFixedColor(nimbraAmber()), warning_), 0,
                        Qt::AlignVCenter);
  warningText_ = new NimbraLabel(QString(), 12, QFont::Normal, nimbraFixedColor(nimbraAmber()), warning_);
  warningRow->addWidget(warningText_);
  row->addWidget(warning_);

  rulesButton_ = new NimbraStatusRulesButton(this);
  connect(rulesButton_, &QAbstractButton::clicked, this, [onRulesSelected = std::move(onRulesSelected)] {
    if (onRulesSelected) onRulesSelected();
  });
  row->addWidget(rulesButton_, 0, Qt::AlignVCenter);

  // The connection count is not announced on its own; any publication brings it up to date.
  connect(&model_, &NimbraAppModel::changed, this, &NimbraGlobalStatusBar::refresh);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, &NimbraGlobalStatusBar::refresh);
  refresh();
}

QString NimbraGlobalStatusBar::stateText() const { return state_->text(); }

QColor NimbraGlobalStatusBar::dotColor() const { return dot_->color(); }

QString NimbraGlobalStatusBar::connectionsText() const { return connections_->text(); }

QString NimbraGlobalStatusBar::bytesText() const { return bytes_->text(); }

QString NimbraGlobalStatusBar::decryptionText() const { return decryption_->text(); }

bool NimbraGlobalStatusBar::isDroppedEventsWarningShown() const { return !warning_->isHidden(); }

QString NimbraGlobalStatusBar::droppedEventsText() const { return warningText_->text(); }

void NimbraGlobalStatusBar::refresh() {
  const NimbraPalette palette = NimbraPalette::current();
  dot_->setColor(
      model_.status() == NimbraAppModel::Status::connected ? nimbraGreen() : palette.secondaryText());
  state_->setText(model_.statusText());
  const std::uint64_t connections = model_.retainedCaptureStatistics().connectionIDs.size();
  // English needs its own text for exactly one; the other tables repeat their plural form.
  connections_->setText(qt::localizedFormat(connections == 1 ? "1 个连接" : "%@ 个连接", decimal(connections)));
  // The capture file's real size; the packet-capture count is never written by this proxy.
  bytes_->setText(formatUnsignedByteCount(model_.captureSummary().jsonlBytes));
  if (model_.enableMITM()) {
    decryptionSymbol_->setSymbol("lock.open");
    decryptionSymbol_->setColorRole(nimbraFixedColor(nimbraDeepGreen()));
    decryption_->setColorRole(nimbraFixedColor(nimbraDeepGreen()));
    decryption_->setText(qt::localized("HTTPS 解密已开启"));
  } else {
    decryptionSymbol_->setSymbol("lock");
    decryptionSymbol_->setColorRole(&NimbraPalette::secondaryText);
    decryption_->setColorRole(&NimbraPalette::secondaryText);
    decryption_->setText(qt::localized("HTTPS 解密已关闭"));
  }
  const std::uint64_t dropped = model_.captureSummary().droppedEvents;
  warning_->setVisible(dropped != 0);
  rulesButton_->setVisible(dropped == 0);
  warningText_->setText(qt::localizedFormat(dropped == 1 ? "1 条事件未写入" : "%@ 条事件未写入", decimal(dropped)));
  setNimbraAccessibleName(warning_, warningText_->text());
  const std::size_t ruleCount = model_.rules().size();
  const QString rulesText = qt::localizedFormat(ruleCount == 1 ? "规则 1 条" : "规则 %@ 条", decimal(ruleCount));
  // The name first: the new text is told as a name change, which must find the new name.
  setNimbraAccessibleName(rulesButton_, rulesText);
  rulesButton_->setText(rulesText);
  rulesButton_->setToolTip(qt::localized("打开规则页面"));
  setNimbraAccessibleDescription(rulesButton_, rulesButton_->toolTip());
  rulesButton_->updateGeometry();
}

void NimbraGlobalStatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const NimbraPalette palette = NimbraPalette::current();
  painter.fillRect(rect(), palette.raisedSurface());
  painter.fillRect(QRect(0, 0, width(), 1), palette.border());
}

}  // namespace nimbra
