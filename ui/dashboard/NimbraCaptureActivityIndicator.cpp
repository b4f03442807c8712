#include "ui/dashboard/NimbraCaptureActivityIndicator.h"

#include <cmath>
#include <numbers>

#include <QEvent>
#include <QPainter>

#include "app/QtLocalized.h"
#include "app/Scheduler.h"
#include "ui/kit/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraLogoView.h"
#include "ui/kit/NimbraMotionTimer.h"

namespace nimbra {
namespace {

constexpr double kPeriod = 2.4;
constexpr double kArcLength = 0.22;
constexpr double kTrackWidth = 2;
constexpr double kArcWidth = 4;
constexpr double kGlowDiameter = 110;
constexpr double kLogoSize = 94;

}  // namespace

CaptureActivityFrame captureActivityFrame(double seconds, bool ringActive, bool contentActive, bool reduceMotion) {
  CaptureActivityFrame frame;
  const double phase = 2 * std::numbers::pi * seconds / kPeriod;
  if (ringActive && !reduceMotion) {
    double turn = std::fmod(seconds, kPeriod);
    if (turn < 0) turn += kPeriod;
    frame.rotationDegrees = turn / kPeriod * 360.0;
  }
  if (contentActive && !reduceMotion) {
    frame.scale = 1 + 0.025 * std::sin(phase);
    frame.glowOpacity = 0.08 + 0.035 * (1 + std::sin(phase));
  }
  frame.arcOpacity = ringActive ? 1.0 : 0.35;
  return frame;
}

NimbraCaptureActivityIndicator::NimbraCaptureActivityIndicator(Scheduler& scheduler, QWidget* parent)
    : QWidget(parent),
      scheduler_(scheduler),
      trackColor_(&NimbraPalette::border),
      frames_(new NimbraMotionTimer(this)) {
  setFixedSize(kSize, kSize);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  connect(frames_, &NimbraMotionTimer::frame, this, qOverload<>(&QWidget::update));
  auto& appearance = NimbraAppearance::instance();
  connect(&appearance, &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  connect(&appearance, &NimbraAppearance::reduceMotionChanged, this, qOverload<>(&QWidget::update));
  setNimbraAccessible(this, QAccessible::Animation, QString());
  refreshTexts();
}

void NimbraCaptureActivityIndicator::setTrackColor(NimbraColorRole color) {
  trackColor_ = std::move(color);
  backdrop_.invalidate();
  update();
}

void NimbraCaptureActivityIndicator::setRingActive(bool active) {
  if (active == ringActive_) return;
  ringActive_ = active;
  refreshTexts();
  frames_->setMoving(ringActive_ || contentActive_);
  update();
}

void NimbraCaptureActivityIndicator::setContentActive(bool active) {
  if (active == contentActive_) return;
  contentActive_ = active;
  frames_->setMoving(ringActive_ || contentActive_);
  update();
}

void NimbraCaptureActivityIndicator::refreshTexts() {
  setAccessibleName(ringActive_ ? qt::localized("抓包运行中") : qt::localized("抓包已停止"));
}

CaptureActivityFrame NimbraCaptureActivityIndicator::currentFrame() const {
  return captureActivityFrame(scheduler_.nowSeconds() - kReferenceDate, ringActive_, contentActive_,
                              NimbraAppearance::instance().reduceMotion());
}

bool NimbraCaptureActivityIndicator::isFrameTimerRunning() const { return frames_->isRunning(); }

void NimbraCaptureActivityIndicator::paintEvent(QPaintEvent*) {
  // Every layer is drawn once into a pixmap and then only placed, turned and faded per frame:
  // stroking and filling antialiased circles 30 times a second costs several times more than
  // the rest of the dashboard together.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const CaptureActivityFrame frame = currentFrame();
  const qreal ratio = devicePixelRatioF();
  const QPointF centre(width() / 2.0, height() / 2.0);
  auto place = [&](const QPixmap& layer, double side) {
    painter.drawPixmap(QRectF(-side / 2, -side / 2, side, side), layer, QRectF(QPointF(0, 0), QSizeF(layer.size())));
  };

  const QColor track = trackColor_(NimbraPalette::current());
  painter.drawPixmap(QPointF(0, 0), backdrop_.of(*this, [&](QPainter& p) {
    p.setPen(QPen(track, kTrackWidth));
    p.drawEllipse(ringRect());
  }));
  painter.translate(centre);

  painter.save();
  painter.rotate(frame.rotationDegrees);
  const QColor arcColor = withOpacity(nimbraGreen(), frame.arcOpacity);
  place(layer(arc_, {arcColor.rgba(), ratio}, kSize, ratio,
              [&](QPainter& p) {
                QPen arc(arcColor, kArcWidth);
                arc.setCapStyle(Qt::RoundCap);
                p.setPen(arc);
                // From three o'clock, clockwise (Qt's angles run counter-clockwise, in sixteenths
                // of a degree); the frame's rotation turns it further clockwise.
                p.drawArc(ringRect(), 0, -static_cast<int>(std::lround(kArcLength * 360 * 16)));
              }),
        kSize);
  painter.restore();

  painter.scale(frame.scale, frame.scale);
  if (frame.glowOpacity > 0) {
    painter.setOpacity(frame.glowOpacity);
    place(layer(glow_, {nimbraGreen().rgba(), ratio}, kGlowDiameter + 2, ratio,
                [&](QPainter& p) {
                  p.setPen(Qt::NoPen);
                  p.setBrush(nimbraGreen());
                  p.drawEllipse(QRectF(1, 1, kGlowDiameter, kGlowDiameter));
                }),
          kGlowDiameter + 2);
    painter.setOpacity(1);
  }
  place(logo(ratio), kLogoSize);
}

QRectF NimbraCaptureActivityIndicator::ringRect() {
  // The arc is the widest stroke; the ring sits just inside the frame so it is never cut.
  const double radius = kSize / 2.0 - kArcWidth / 2.0;
  return QRectF(kSize / 2.0 - radius, kSize / 2.0 - radius, 2 * radius, 2 * radius);
}

const QPixmap& NimbraCaptureActivityIndicator::layer(CachedLayer& cache, LayerKey key, double side, qreal ratio,
                                                     const std::function<void(QPainter&)>& draw) {
  if (cache.pixmap.isNull() || cache.key != key) {
    const int pixels = static_cast<int>(std::ceil(side * ratio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(ratio, ratio);
    draw(painter);
    painter.end();
    cache.pixmap = QPixmap::fromImage(std::move(image));
    cache.pixmap.setDevicePixelRatio(ratio);
    cache.key = key;
  }
  return cache.pixmap;
}

const QPixmap& NimbraCaptureActivityIndicator::logo(qreal devicePixelRatio) {
  // Drawn a little larger than shown, so the breathing never scales it up past its pixels.
  const qreal ratio = devicePixelRatio * 1.05;
  if (logo_.isNull() || !qFuzzyCompare(logo_.devicePixelRatio(), ratio)) {
    const int side = static_cast<int>(std::ceil(kLogoSize * ratio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    NimbraLogoView::paint(painter, QRectF(0, 0, side, side));
    painter.end();
    logo_ = QPixmap::fromImage(std::move(image));
    logo_.setDevicePixelRatio(ratio);
  }
  return logo_;
}

}  // namespace nimbra
