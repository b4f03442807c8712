#include "ui/shell/NimbraSidebarBotanicalDecoration.h"

#include <cmath>

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraMotion.h"
#include "ui/kit/NimbraMotionTimer.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/shell/NimbraSidebarPetals.h"

namespace nimbra {
namespace {

struct Leaf {
  QSizeF size;
  double rotation;
  bool deep;  // nimbraDeepGreen, else nimbraGreen
  double darkOpacity;
  double lightOpacity;
  QPointF offset;
};

constexpr std::array<Leaf, 5> kLeaves = {{
    {{68, 35}, -154, true, 0.48, 0.58, {-62, -4}},
    {{82, 42}, -122, false, 0.46, 0.62, {-24, -11}},
    {{78, 39}, -58, true, 0.50, 0.64, {27, -10}},
    {{61, 31}, -26, false, 0.42, 0.54, {68, -3}},
    {{54, 27}, -88, true, 0.36, 0.47, {2, -27}},
}};

constexpr double kClusterBottomPadding = 17;

double seconds(Scheduler::Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

NimbraSidebarBotanicalDecoration::NimbraSidebarBotanicalDecoration(Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler), startedAt_(scheduler.now()), frames_(new NimbraMotionTimer(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  connect(frames_, &NimbraMotionTimer::frame, this, qOverload<>(&QWidget::update));
  // The fall stands still where it was while no frames come.
  connect(frames_, &NimbraMotionTimer::runningChanged, this, [this](bool running) {
    if (!running) frozenElapsed_ = std::max(0.0, seconds(scheduler_.now() - startedAt_));
  });
  auto& appearance = NimbraAppearance::instance();
  connect(&appearance, &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  connect(&appearance, &NimbraAppearance::reduceMotionChanged, this, qOverload<>(&QWidget::update));
}

void NimbraSidebarBotanicalDecoration::setCapturing(bool capturing) {
  if (capturing == capturing_) return;
  capturing_ = capturing;
  // Each start of capture starts the fall again from the top.
  if (capturing) startedAt_ = scheduler_.now();
  if (transition_) transition_->stop();
  const bool reduce = NimbraAppearance::instance().reduceMotion();
  transition_ = nimbraAnimate(this, presence_, capturing ? 1.0 : 0.0,
                              reduce ? std::chrono::milliseconds(0) : kTransition, nimbraEaseInOut(),
                              [this](double value) {
                                presence_ = value;
                                update();
                              });
  frames_->setMoving(capturing);
}

bool NimbraSidebarBotanicalDecoration::isFrameTimerRunning() const { return frames_->isRunning(); }

double NimbraSidebarBotanicalDecoration::shownElapsed() const {
  if (!frames_->isRunning()) return frozenElapsed_;
  return std::max(0.0, seconds(scheduler_.now() - startedAt_));
}

void NimbraSidebarBotanicalDecoration::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Shown during a capture: the fall starts from the top.
  if (capturing_) startedAt_ = scheduler_.now();
}

void NimbraSidebarBotanicalDecoration::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setClipRect(rect());
  const NimbraPalette palette = NimbraPalette::current();
  if (presence_ < 1.0) paintLeaves(painter, palette);
  if (presence_ > 0.0) paintPetals(painter, palette);
}

void NimbraSidebarBotanicalDecoration::paintLeaves(QPainter& painter, const NimbraPalette& palette) {
  const double w = width(), h = height();
  painter.save();
  painter.setOpacity(1.0 - presence_);
  // Sinks 8 and shrinks to 0.94 about the middle of its bottom edge while capture runs.
  const QPointF anchor(w / 2.0, h);
  const double scale = 1.0 - 0.06 * presence_;
  painter.translate(anchor + QPointF(0, 8.0 * presence_));
  painter.scale(scale, scale);
  painter.translate(-anchor);

  const QPointF base(w / 2.0, h - kClusterBottomPadding);
  const QRectF shadow(base.x() - 86, base.y() - 18 + 3, 172, 18);
  paintNimbraShadow(painter, shadow, 9, withOpacity(nimbraDeepGreen(), palette.choose(0.08, 0.06)), 7, QPointF(0, 0));

  for (const Leaf& leaf : kLeaves) {
    const QColor tint = leaf.deep ? nimbraDeepGreen() : nimbraGreen();
    const double opacity = palette.choose(leaf.darkOpacity, leaf.lightOpacity);
    // Bottom-aligned in the cluster, then moved by its offset; turned about its own centre.
    const QPointF center(base.x() + leaf.offset.x(), base.y() + leaf.offset.y() - leaf.size.height() / 2.0);
    painter.save();
    painter.translate(center);
    painter.rotate(leaf.rotation);
    painter.translate(-leaf.size.width() / 2.0, -leaf.size.height() / 2.0);
    const QPainterPath shape = nimbraLeafShape(leaf.size);
    painter.fillPath(shape.translated(0, 2), withOpacity(tint, 0.09 * 0.5));
    QLinearGradient fill(QPointF(0, leaf.size.height()), QPointF(leaf.size.width(), 0));
    fill.setColorAt(0, withOpacity(tint, opacity * 0.72));
    fill.setColorAt(1, withOpacity(tint, opacity));
    painter.fillPath(shape, fill);
    const double inset = 0.12 * leaf.size.height();
    painter.translate(inset, inset);
    QPen vein(withOpacity(QColor(Qt::white), opacity * 0.46), 0.8, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    painter.setPen(vein);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(nimbraLeafVeinShape(QSizeF(leaf.size.width() - 2 * inset, leaf.size.height() - 2 * inset)));
    painter.restore();
  }
  painter.restore();
}

const QPixmap& NimbraSidebarBotanicalDecoration::petalSprite(int id, const NimbraPalette& palette, qreal dpr) {
  if (spriteScheme_ != palette.colorScheme() || spriteRatio_ != dpr) {
    sprites_ = {};
    spriteScheme_ = palette.colorScheme();
    spriteRatio_ = dpr;
  }
  QPixmap& sprite = sprites_[static_cast<std::size_t>(id)];
  if (!sprite.isNull()) return sprite;
  const NimbraSidebarPetal& petal = nimbraSidebarPetals()[static_cast<std::size_t>(id)];
  const QSizeF size(petal.width, petal.height);
  const double pad = std::ceil(std::max(petal.blur, 4.0) * 3 + 4);
  const QSizeF canvas(size.width() + 2 * pad, size.height() + 2 * pad);
  QImage image((canvas * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(pad, pad);
    const QPainterPath shape = nimbraPetalShape(size);
    // The coral shadow, 2 below the petal.
    QImage shadow(image.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.setDevicePixelRatio(dpr);
    shadow.fill(Qt::transparent);
    {
      QPainter s(&shadow);
      s.setRenderHint(QPainter::Antialiasing);
      s.translate(pad, pad + 2);
      s.fillPath(shape, withOpacity(nimbraCoral(), palette.choose(0.08, 0.12)));
    }
    p.save();
    p.resetTransform();
    p.drawImage(QPointF(0, 0), nimbraBlurredImage(shadow, petal.blur > 0 ? 4 : 2));
    p.restore();
    QLinearGradient fill(QPointF(0, 0), QPointF(size.width(), size.height()));
    fill.setColorAt(0, withOpacity(petal.tint(), 0.94));
    fill.setColorAt(1, withOpacity(nimbraCoral(), 0.78));
    p.fillPath(shape, fill);
    // The highlight: a small capsule turned 18°, up and to the left of the centre.
    const double highlightWidth = std::max(0.11 * size.width(), 1.2);
    const double highlightHeight = 0.3 * size.height();
    p.translate(size.width() / 2.0 - 0.13 * size.width(), size.height() / 2.0 - 0.14 * size.height());
    p.rotate(18);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(QColor(Qt::white), palette.choose(0.34, 0.48)));
    p.drawRoundedRect(QRectF(-highlightWidth / 2, -highlightHeight / 2, highlightWidth, highlightHeight),
                      highlightWidth / 2, highlightWidth / 2);
  }
  if (petal.blur > 0) image = nimbraBlurredImage(image, petal.blur);
  sprite = QPixmap::fromImage(image);
  return sprite;
}

void NimbraSidebarBotanicalDecoration::paintPetals(QPainter& painter, const NimbraPalette& palette) {
  const bool reduce = NimbraAppearance::instance().reduceMotion();
  const double elapsed = shownElapsed();
  const QSizeF field(width(), height());
  const qreal dpr = devicePixelRatioF();
  for (const NimbraSidebarPetal& petal : nimbraSidebarPetals()) {
    const NimbraPetalFrame frame = nimbraPetalFrame(petal, elapsed, field, reduce);
    if (frame.alpha <= 0) continue;
    const QPixmap& sprite = petalSprite(petal.id, palette, dpr);
    const QSizeF spriteSize = QSizeF(sprite.size()) / dpr;
    painter.save();
    painter.setOpacity(frame.alpha * presence_);
    painter.translate(frame.center);
    painter.rotate(frame.angle);
    painter.drawPixmap(QPointF(-spriteSize.width() / 2.0, -spriteSize.height() / 2.0), sprite);
    painter.restore();
  }
}

}  // namespace nimbra
