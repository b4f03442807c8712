#pragma once

#include <array>

#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QTransform>
#include <QVariantAnimation>
#include <QWidget>

#include "app/Scheduler.h"
#include "ui/kit/NimbraBackdrop.h"
#include "ui/kit/NimbraPalette.h"

namespace nimbra {

class NimbraMotionTimer;

// The sidebar's picture below the page rows: while capture is stopped a still cluster of five
// leaves over a soft shadow; while it runs the leaves sink and fade and twelve petals fall
// through the column, each on its own cycle, starting again from the top each time capture
// starts. The switch takes 0.52 s (at once with reduced motion).
//
// Its frame timer (30 per second) runs only while the decoration is on screen, capture runs and
// motion is allowed: with capture off the window does no periodic work at all. Purely visual:
// clicks pass through and screen readers skip it.
//
// A frame costs what it draws: the decoration paints every pixel of its rectangle itself, over a
// kept picture of the sidebar behind it, so the sidebar and the window's canvas are never
// repainted for it; each frame repaints only the petals' old and new places, and each petal is a
// picture drawn once and then only placed, turned and faded.
class NimbraSidebarBotanicalDecoration : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kTransition{520};

  NimbraSidebarBotanicalDecoration(Scheduler& scheduler, QWidget* parent);

  void setCapturing(bool capturing);
  bool isCapturing() const { return capturing_; }
  bool isFrameTimerRunning() const;
  // 0 shows the leaves, 1 the petals.
  double petalPresence() const { return presence_; }
  Scheduler::Clock::time_point captureStartedAt() const { return startedAt_; }
  // Seconds of falling shown now (frozen while the timer is stopped).
  double shownElapsed() const;
  // Seconds of falling of the picture on screen (the latest frame's).
  double drawnElapsed() const { return drawnElapsed_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // One petal's picture: its shape, highlight, blur and shadow, cut to what is not transparent;
  // `offset` places it around the petal's centre before the petal is turned.
  struct Sprite {
    QPixmap pixmap;
    QPointF offset;
    QSizeF size;
  };
  // One petal as drawn: its picture, how it is placed and turned, its strength, and the
  // whole-pixel box it covers (empty while it does not show).
  struct PlacedPetal {
    const Sprite* sprite = nullptr;
    QTransform place;
    double alpha = 0;
    QRect box;
  };
  using Placement = std::array<PlacedPetal, 12>;

  void paintLeaves(QPainter& painter, const NimbraPalette& palette);
  const Sprite& petalSprite(int id);
  // The petals at `elapsed` seconds of falling.
  Placement placePetals(double elapsed);
  // Shows the fall at `elapsed`: repaints each petal's place on screen now and its new one.
  void showFall(double elapsed);
  // Repaints everything (the next frame too, as what is on screen is not known petal by petal).
  void invalidateAll();

  Scheduler& scheduler_;
  bool capturing_ = false;
  double presence_ = 0.0;
  Scheduler::Clock::time_point startedAt_;
  double frozenElapsed_ = 0.0;
  double drawnElapsed_ = 0.0;
  // Where the petals on screen lie (at drawnElapsed_), unless the whole picture is to be redrawn.
  std::array<QRect, 12> drawnBoxes_{};
  bool drawnBoxesKnown_ = false;
  NimbraMotionTimer* frames_;
  QPointer<QVariantAnimation> transition_;
  NimbraBackdrop backdrop_;
  std::array<Sprite, 12> sprites_;
  NimbraColorScheme spriteScheme_ = NimbraColorScheme::light;
  qreal spriteRatio_ = 0;
};

}  // namespace nimbra
