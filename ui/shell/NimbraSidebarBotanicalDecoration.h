#pragma once

#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include "app/Scheduler.h"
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

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void paintLeaves(QPainter& painter, const NimbraPalette& palette);
  void paintPetals(QPainter& painter, const NimbraPalette& palette);
  const QPixmap& petalSprite(int id, const NimbraPalette& palette, qreal dpr);

  Scheduler& scheduler_;
  bool capturing_ = false;
  double presence_ = 0.0;
  Scheduler::Clock::time_point startedAt_;
  double frozenElapsed_ = 0.0;
  NimbraMotionTimer* frames_;
  QPointer<QVariantAnimation> transition_;
  std::array<QPixmap, 12> sprites_;
  NimbraColorScheme spriteScheme_ = NimbraColorScheme::light;
  qreal spriteRatio_ = 0;
};

}  // namespace nimbra
