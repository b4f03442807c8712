#include "ui/dashboard/NimbraCaptureActivityIndicator.h"

#include <cmath>
#include <numbers>

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/QtLocalized.h"
#include "app/Scheduler.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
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
  // The pictures of a moving indicator are not needed by a still one.
  connect(frames_, &NimbraMotionTimer::runningChanged, this, [this](bool running) {
    if (running) return;
    arcs_.clear();
    logos_.clear();
  });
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
  setNimbraAccessibleName(this, ringActive_ ? qt::localized("抓包运行中") : qt::localized("抓包已停止"));
}

CaptureActivityFrame NimbraCaptureActivityIndicator::currentFrame() const {
  // The latest tick (a clock within a few microseconds before one counts as on it), taken within
  // the period, so equal ticks of every period give equal frames to the last bit.
  const double tick = std::floor((scheduler_.nowSeconds() - kReferenceDate) * kTicksPerSecond + 1e-3);
  constexpr double kTicksPerPeriod = 72;  // 2.4 s
  const double phase = std::fmod(tick, kTicksPerPeriod);
  return captureActivityFrame((phase < 0 ? phase + kTicksPerPeriod : phase) / kTicksPerSecond, ringActive_,
                              contentActive_, NimbraAppearance::instance().reduceMotion());
}

bool NimbraCaptureActivityIndicator::isFrameTimerRunning() const { return frames_->isRunning(); }

void NimbraCaptureActivityIndicator::paintEvent(QPaintEvent*) {
  // Every frame is three plain copies: the backdrop with the ring, the arc at its turn and the
  // logo with its glow at its breath. Turning or scaling pictures with smooth sampling 30 times a
  // second costs far more than the rest of the dashboard together.
  QPainter painter(this);
  const CaptureActivityFrame frame = currentFrame();
  const qreal ratio = devicePixelRatioF();
  dropSpritesIfRatioChanged(ratio);
  const QColor track = trackColor_(NimbraPalette::current());
  painter.drawPixmap(QPointF(0, 0), backdrop_.of(*this, [&](QPainter& p) {
    p.setPen(QPen(track, kTrackWidth));
    p.drawEllipse(ringRect());
  }));
  const Sprite& arcSprite = arc(frame, ratio);
  painter.drawPixmap(arcSprite.position, arcSprite.pixmap);
  const Sprite& logoSprite = logo(frame, ratio);
  painter.drawPixmap(logoSprite.position, logoSprite.pixmap);
}

QRectF NimbraCaptureActivityIndicator::ringRect() {
  // The arc is the widest stroke; the ring sits just inside the frame so it is never cut.
  const double radius = kSize / 2.0 - kArcWidth / 2.0;
  return QRectF(kSize / 2.0 - radius, kSize / 2.0 - radius, 2 * radius, 2 * radius);
}

namespace {

// A picture of `area` (in the indicator's coordinates, widened to whole device pixels) drawn by
// `draw` in the indicator's coordinates.
template <typename Draw>
std::pair<QPixmap, QPointF> drawSprite(const QRectF& area, qreal ratio, Draw draw) {
  const QRect pixels(QPoint(static_cast<int>(std::floor(area.left() * ratio)), static_cast<int>(std::floor(area.top() * ratio))),
                     QPoint(static_cast<int>(std::ceil(area.right() * ratio)), static_cast<int>(std::ceil(area.bottom() * ratio))));
  QImage image(pixels.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.translate(-QPointF(pixels.topLeft()));
  painter.scale(ratio, ratio);
  draw(painter);
  painter.end();
  QPixmap pixmap = QPixmap::fromImage(std::move(image));
  pixmap.setDevicePixelRatio(ratio);
  return {std::move(pixmap), QPointF(pixels.topLeft()) / ratio};
}

}  // namespace

void NimbraCaptureActivityIndicator::dropSpritesIfRatioChanged(qreal ratio) {
  if (qFuzzyCompare(spriteRatio_, ratio)) return;
  arcs_.clear();
  logos_.clear();
  spriteRatio_ = ratio;
}

const NimbraCaptureActivityIndicator::Sprite& NimbraCaptureActivityIndicator::arc(const CaptureActivityFrame& frame,
                                                                                  qreal ratio) {
  const std::pair<long, long> key{std::lround(frame.rotationDegrees * 1000), std::lround(frame.arcOpacity * 1000)};
  auto found = arcs_.find(key);
  if (found != arcs_.end()) return found->second;
  QPen pen(withOpacity(nimbraGreen(), frame.arcOpacity), kArcWidth);
  pen.setCapStyle(Qt::RoundCap);
  QPainterPath path;
  // From three o'clock, clockwise; the frame's rotation turns it further clockwise.
  path.arcMoveTo(ringRect(), 0);
  path.arcTo(ringRect(), 0, -kArcLength * 360);
  QTransform turn;
  turn.translate(kSize / 2.0, kSize / 2.0);
  turn.rotate(frame.rotationDegrees);
  turn.translate(-kSize / 2.0, -kSize / 2.0);
  const QPainterPath turned = turn.map(path);
  const QRectF area = turned.boundingRect().adjusted(-kArcWidth, -kArcWidth, kArcWidth, kArcWidth);
  auto [pixmap, position] = drawSprite(area, ratio, [&](QPainter& painter) {
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(turned);
  });
  return arcs_.emplace(key, Sprite{std::move(pixmap), position}).first->second;
}

const NimbraCaptureActivityIndicator::Sprite& NimbraCaptureActivityIndicator::logo(const CaptureActivityFrame& frame,
                                                                                   qreal ratio) {
  const std::pair<long, long> key{std::lround(frame.scale * 1e6), std::lround(frame.glowOpacity * 1e6)};
  auto found = logos_.find(key);
  if (found != logos_.end()) return found->second;
  const double side = std::max(kGlowDiameter, kLogoSize) * frame.scale + 2;
  const QRectF area(kSize / 2.0 - side / 2, kSize / 2.0 - side / 2, side, side);
  auto [pixmap, position] = drawSprite(area, ratio, [&](QPainter& painter) {
    painter.translate(kSize / 2.0, kSize / 2.0);
    painter.scale(frame.scale, frame.scale);
    if (frame.glowOpacity > 0) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(withOpacity(nimbraGreen(), frame.glowOpacity));
      painter.drawEllipse(QRectF(-kGlowDiameter / 2, -kGlowDiameter / 2, kGlowDiameter, kGlowDiameter));
    }
    NimbraLogoView::paint(painter, QRectF(-kLogoSize / 2, -kLogoSize / 2, kLogoSize, kLogoSize));
  });
  return logos_.emplace(key, Sprite{std::move(pixmap), position}).first->second;
}

}  // namespace nimbra
