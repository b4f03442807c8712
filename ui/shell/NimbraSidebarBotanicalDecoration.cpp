#include "ui/shell/NimbraSidebarBotanicalDecoration.h"

#include <cmath>

#include <QEvent>
#include <QLinearGradient>
#include <QPaintEvent>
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

// The smallest rectangle holding every pixel of `image` (premultiplied) that is not transparent.
QRect opaqueBounds(const QImage& image) {
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(line[x]) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return QRect(0, 0, 1, 1);
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

NimbraSidebarBotanicalDecoration::NimbraSidebarBotanicalDecoration(Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler), startedAt_(scheduler.now()), frames_(new NimbraMotionTimer(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Every pixel comes from the kept backdrop or the decoration itself (see paintEvent).
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  connect(frames_, &NimbraMotionTimer::frame, this, [this] { showFall(shownElapsed()); });
  connect(frames_, &NimbraMotionTimer::runningChanged, this, [this](bool running) {
    // The fall stands still where it was while no frames come, and goes on from the clock again.
    if (!running) frozenElapsed_ = std::max(0.0, seconds(scheduler_.now() - startedAt_));
    showFall(shownElapsed());
  });
  auto& appearance = NimbraAppearance::instance();
  connect(&appearance, &NimbraAppearance::colorSchemeChanged, this, &NimbraSidebarBotanicalDecoration::invalidateAll);
  connect(&appearance, &NimbraAppearance::reduceMotionChanged, this, &NimbraSidebarBotanicalDecoration::invalidateAll);
}

void NimbraSidebarBotanicalDecoration::setCapturing(bool capturing) {
  if (capturing == capturing_) return;
  capturing_ = capturing;
  // Each start of capture starts the fall again from the top.
  if (capturing) {
    startedAt_ = scheduler_.now();
    drawnElapsed_ = 0;
  }
  if (transition_) transition_->stop();
  const bool reduce = NimbraAppearance::instance().reduceMotion();
  transition_ = nimbraAnimate(this, presence_, capturing ? 1.0 : 0.0,
                              reduce ? std::chrono::milliseconds(0) : kTransition, nimbraEaseInOut(),
                              [this](double value) {
                                presence_ = value;
                                invalidateAll();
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
  if (capturing_) {
    startedAt_ = scheduler_.now();
    drawnElapsed_ = 0;
  }
  invalidateAll();
}

void NimbraSidebarBotanicalDecoration::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  invalidateAll();
}

void NimbraSidebarBotanicalDecoration::invalidateAll() {
  drawnBoxesKnown_ = false;
  update();
}

NimbraSidebarBotanicalDecoration::Placement NimbraSidebarBotanicalDecoration::placePetals(double elapsed) {
  const bool reduce = NimbraAppearance::instance().reduceMotion();
  const QSizeF field(width(), height());
  Placement placed;
  if (presence_ <= 0.0) return placed;
  for (const NimbraSidebarPetal& petal : nimbraSidebarPetals()) {
    const NimbraPetalFrame frame = nimbraPetalFrame(petal, elapsed, field, reduce);
    if (frame.alpha <= 0) continue;
    PlacedPetal& placing = placed[static_cast<std::size_t>(petal.id)];
    placing.sprite = &petalSprite(petal.id);
    placing.place.translate(frame.center.x(), frame.center.y());
    placing.place.rotate(frame.angle);
    placing.alpha = frame.alpha;
    // One pixel more on each side for the smoothing of the turned picture's edge.
    placing.box = placing.place.mapRect(QRectF(placing.sprite->offset, placing.sprite->size))
                      .toAlignedRect()
                      .adjusted(-1, -1, 1, 1) &
                  rect();
  }
  return placed;
}

void NimbraSidebarBotanicalDecoration::showFall(double elapsed) {
  const Placement placed = placePetals(elapsed);
  drawnElapsed_ = elapsed;
  if (!drawnBoxesKnown_) {
    update();
  } else {
    // A petal moves a pixel or two a frame, so its old and new boxes make one; a petal starting
    // its fall again at the top leaves its old box at the bottom.
    QRegion changed;
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const QRect& before = drawnBoxes_[i];
      const QRect& now = placed[i].box;
      if (before.intersects(now)) {
        changed += before.united(now);
      } else {
        changed += before;
        changed += now;
      }
    }
    update(changed);
  }
  for (std::size_t i = 0; i < placed.size(); ++i) drawnBoxes_[i] = placed[i].box;
  drawnBoxesKnown_ = true;
}

void NimbraSidebarBotanicalDecoration::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const NimbraPalette palette = NimbraPalette::current();
  const QPixmap& behind = backdrop_.of(*this);
  const qreal ratio = behind.devicePixelRatio();
  const Placement placed = placePetals(drawnElapsed_);
  // Drawn whole (shown, resized, recoloured, moved to another screen): the petals' boxes on
  // screen are now these.
  if ((QRegion(rect()) - event->region()).isEmpty()) {
    for (std::size_t i = 0; i < placed.size(); ++i) drawnBoxes_[i] = placed[i].box;
    drawnBoxesKnown_ = true;
  }
  // One rectangle of the repainted region at a time, each as the painter's only clip: drawn into
  // a region of many rectangles, Qt's raster engine takes its general path, which hands every
  // fill of more than about 96 spans to its thread pool and waits for it (see
  // paintNimbraInBands); within one petal's box a copy or a petal stays on the direct path.
  for (const QRect& area : event->region()) {
    painter.setClipRect(area);
    painter.drawPixmap(QPointF(area.topLeft()), behind,
                       QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
    if (presence_ < 1.0) paintLeaves(painter, palette);
    if (presence_ <= 0.0) continue;
    painter.save();
    // The pictures are smoothed when turned; their edges are transparent, so the quadrilateral
    // itself needs no antialiasing (which would split each of its rows into several spans).
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const PlacedPetal& petal : placed) {
      if (!petal.sprite || !petal.box.intersects(area)) continue;
      painter.setTransform(petal.place);
      painter.setOpacity(petal.alpha * presence_);
      painter.drawPixmap(petal.sprite->offset, petal.sprite->pixmap);
    }
    painter.restore();
  }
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

const NimbraSidebarBotanicalDecoration::Sprite& NimbraSidebarBotanicalDecoration::petalSprite(int id) {
  const NimbraPalette palette = NimbraPalette::current();
  const qreal dpr = devicePixelRatioF();
  if (spriteScheme_ != palette.colorScheme() || spriteRatio_ != dpr) {
    sprites_ = {};
    spriteScheme_ = palette.colorScheme();
    spriteRatio_ = dpr;
  }
  Sprite& sprite = sprites_[static_cast<std::size_t>(id)];
  if (!sprite.pixmap.isNull()) return sprite;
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
  // Cut to what shows, with two transparent pixels around it: the turned picture is then drawn
  // as a plain quadrilateral whose edge falls on transparent pixels, and no larger than needed.
  const QRect pixels = opaqueBounds(image).adjusted(-2, -2, 2, 2) & image.rect();
  QImage cut = image.copy(pixels);
  cut.setDevicePixelRatio(dpr);
  sprite.pixmap = QPixmap::fromImage(std::move(cut));
  // Around the petal's centre, which lies in the middle of the full canvas.
  sprite.offset = (QPointF(pixels.topLeft()) - QPointF(image.width() / 2.0, image.height() / 2.0)) / dpr;
  sprite.size = QSizeF(pixels.size()) / dpr;
  return sprite;
}

}  // namespace nimbra
