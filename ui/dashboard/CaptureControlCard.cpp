#include "ui/dashboard/CaptureControlCard.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "ui/dashboard/NimbraCaptureActivityIndicator.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraAnnouncement.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraMotion.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraStatusDot.h"

namespace nimbra {
namespace {

using Status = NimbraAppModel::Status;

constexpr double kCornerRadius = 12;
constexpr int kHorizontalPadding = 30;
constexpr int kVerticalPadding = 20;
// Room kept free between the status texts and the indicator in the middle.
constexpr int kIndicatorClearance = 14;

// The capture state's dot: green while connected, the secondary text colour otherwise.
QColor captureStateDotColor(bool connected) {
  return connected ? nimbraGreen() : NimbraPalette::current().secondaryText();
}

// The elapsed time in large type with digits of equal width, so the text does not shift as the
// seconds tick.
class ElapsedTimeLabel : public QWidget {
 public:
  explicit ElapsedTimeLabel(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto& appearance = NimbraAppearance::instance();
    connect(&appearance, &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    connect(&appearance, &NimbraAppearance::fontsChanged, this, [this] {
      updateGeometry();
      update();
    });
    setNimbraAccessible(this, QAccessible::StaticText, QString());
  }
  void setText(const QString& text) {
    if (text == text_) return;
    const bool longer = text.size() != text_.size();
    text_ = text;
    setNimbraAccessibleName(this, text_);
    if (longer) updateGeometry();
    update();
  }
  const QString& text() const { return text_; }
  QSize sizeHint() const override {
    const QFontMetricsF metrics(font());
    return QSize(static_cast<int>(std::ceil(textWidth(metrics))), static_cast<int>(std::ceil(metrics.height())));
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont shown = font();
    const QFontMetricsF metrics(shown);
    painter.setFont(shown);
    painter.setPen(NimbraPalette::current().primaryText());
    const double cell = digitWidth(metrics);
    double x = 0;
    for (const QChar character : text_) {
      const bool digit = character.isDigit();
      const double advance = digit ? cell : metrics.horizontalAdvance(character);
      painter.drawText(QRectF(x, 0, advance, height()), Qt::AlignCenter, QString(character));
      x += advance;
    }
  }

 private:
  QFont font() const { return nimbraFont(44, QFont::Medium); }
  static double digitWidth(const QFontMetricsF& metrics) {
    double widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit) widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
    return widest;
  }
  double textWidth(const QFontMetricsF& metrics) const {
    const double cell = digitWidth(metrics);
    double width = 0;
    for (const QChar character : text_) width += character.isDigit() ? cell : metrics.horizontalAdvance(character);
    return width;
  }

  QString text_;
};

}  // namespace

CaptureControlCard::CaptureControlCard(NimbraAppModel& model, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), model_(model) {
  setMinimumHeight(kMinimumHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding, kVerticalPadding);
  row->setSpacing(24);

  statusColumn_ = new QWidget(this);
  auto* status = new QVBoxLayout(statusColumn_);
  status->setContentsMargins(0, 0, 0, 0);
  status->setSpacing(13);
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(11);
  dot_ = new NimbraStatusDot(12, statusColumn_);
  dot_->setColor(captureStateDotColor(false));
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, dot_,
          [this] { dot_->setColor(captureStateDotColor(model_.status() == Status::connected)); });
  titleRow->addWidget(dot_, 0, Qt::AlignVCenter);
  title_ = new NimbraLabel(QString(), 20, QFont::DemiBold, &NimbraPalette::primaryText, statusColumn_);
  titleRow->addWidget(title_, 1, Qt::AlignVCenter);
  status->addLayout(titleRow);
  elapsed_ = new ElapsedTimeLabel(statusColumn_);
  status->addWidget(elapsed_);
  detail_ = new NimbraParagraph(QString(), 15, QFont::Normal, &NimbraPalette::secondaryText, statusColumn_);
  detail_->setMaximumLines(2);
  status->addWidget(detail_);
  row->addWidget(statusColumn_, 1, Qt::AlignLeft | Qt::AlignVCenter);
  row->addStretch(0);

  auto* buttons = new QVBoxLayout();
  buttons->setSpacing(10);
  capture_ = new NimbraButton(NimbraButton::Kind::capture, QString(), this);
  capture_->setFixedWidth(kButtonWidth);
  buttons->addWidget(capture_, 0, Qt::AlignHCenter);
  pause_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), this);
  pause_->setFixedSize(kButtonWidth, 34);
  // The card fades the disabled button as a whole (kPauseDisabledOpacity).
  pause_->setDisabledOpacity(1.0);
  buttons->addWidget(pause_, 0, Qt::AlignHCenter);
  row->addLayout(buttons);

  indicator_ = new NimbraCaptureActivityIndicator(scheduler, this);
  indicator_->setTrackColor(&NimbraPalette::border);
  indicator_->raise();

  connect(capture_, &QAbstractButton::clicked, this, [this] {
    startedFrom_ = model_.status();
    awaitingStateAfterClick_ = true;
  });
  connect(capture_, &QAbstractButton::clicked, this, &CaptureControlCard::captureClicked);
  connect(pause_, &QAbstractButton::clicked, this, &CaptureControlCard::pauseClicked);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  refresh();
}

void CaptureControlCard::refresh() {
  const Status status = model_.status();
  const bool connected = status == Status::connected;
  const bool running = model_.isCaptureRunning();
  const bool paused = model_.isCapturePaused();

  dot_->setColor(captureStateDotColor(connected));
  title_->setText(model_.statusText());
  static_cast<ElapsedTimeLabel*>(elapsed_)->setText(model_.elapsedTimeText());
  detail_->setText(model_.statusDetailText());

  // The buttons change their looks only when their state changes (the card refreshes every
  // second while capture runs).
  const QString captureText = running ? qt::localized("停止抓包") : qt::localized("开始抓包");
  if (capture_->isCapturing() != running || capture_->text() != captureText) {
    capture_->setCapturing(running);
    capture_->setText(captureText);
    capture_->setSymbol(running ? "stop.fill" : "play.fill");
  }
  const QString pauseText = paused ? qt::localized("继续写入") : qt::localized("暂停写入");
  if (pause_->text() != pauseText) {
    pause_->setText(pauseText);
    pause_->setSymbol(paused ? "play.fill" : "pause.fill");
  }
  pause_->setEnabled(connected);
  pause_->setToolTip(connected ? qt::localized("暂停或继续写入抓包文件") : qt::localized("请先开始抓包"));
  const double pauseOpacity = connected ? 1.0 : kPauseDisabledOpacity;
  if (nimbraWidgetOpacity(pause_) != pauseOpacity) setNimbraWidgetOpacity(pause_, pauseOpacity);

  indicator_->setRingActive(connected);
  indicator_->setContentActive(running && !paused);
  indicator_->refreshTexts();
  announceStateAfterClick(status);
}

// After the capture button, the state capture comes to is heard, in the card's title for it (the
// button's new label says what it does next, not where capture is). The steps on the way
// (connecting, stopping) are left out; a failure is told by the window's notice. The line under the
// title is not: it follows the desktop proxy, which settles a moment later.
void CaptureControlCard::announceStateAfterClick(NimbraAppModel::Status status) {
  if (!awaitingStateAfterClick_ || status == startedFrom_) return;
  if (status != Status::connected && status != Status::disconnected && status != Status::invalid) return;
  awaitingStateAfterClick_ = false;
  announceToAssistiveTechnology(this, title_->text());
}

QColor CaptureControlCard::statusDotColor() const { return dot_->color(); }

QString CaptureControlCard::statusTitle() const { return title_->text(); }

QString CaptureControlCard::elapsedText() const { return static_cast<ElapsedTimeLabel*>(elapsed_)->text(); }

QString CaptureControlCard::detailText() const { return detail_->text(); }

void CaptureControlCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The status texts stop short of the indicator in the middle instead of running under it.
  statusColumn_->setMaximumWidth(
      std::max(0, width() / 2 - NimbraCaptureActivityIndicator::kSize / 2 - kIndicatorClearance - kHorizontalPadding));
  placeIndicator();
}

void CaptureControlCard::placeIndicator() {
  const QSize size = indicator_->size();
  indicator_->move((width() - size.width()) / 2, (height() - size.height()) / 2);
}

void CaptureControlCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath path = nimbraRoundedRect(shape, kCornerRadius);
  QLinearGradient gradient(shape.topLeft(), shape.topRight());
  if (palette.isDark()) {
    gradient.setColorAt(0, srgb(0.095, 0.126, 0.103));
    gradient.setColorAt(1, srgb(0.075, 0.105, 0.085));
  } else {
    gradient.setColorAt(0, srgb(0.992, 0.994, 0.976));
    gradient.setColorAt(0.5, srgb(0.974, 0.982, 0.938));
    gradient.setColorAt(1, srgb(0.995, 0.991, 0.974));
  }
  painter.fillPath(path, gradient);
  painter.setPen(QPen(palette.border(), 1.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
}

}  // namespace nimbra
