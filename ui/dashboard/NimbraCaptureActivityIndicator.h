#pragma once

#include <chrono>
#include <map>
#include <utility>

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include "ui/kit/NimbraBackdrop.h"
#include "ui/kit/NimbraLabel.h"

namespace nimbra {

class NimbraMotionTimer;
class Scheduler;


// One frame of the capture activity indicator, a pure function of the clock and its inputs.
struct CaptureActivityFrame {
  double rotationDegrees = 0;  // of the green arc, clockwise
  double scale = 1;            // of the logo and the glow
  double glowOpacity = 0;
  double arcOpacity = 0.35;

  friend bool operator==(const CaptureActivityFrame&, const CaptureActivityFrame&) = default;
};

// `seconds` counts from 1 January 2001 00:00 UTC, so the arc's angle follows the wall clock (one
// turn every 2.4 s) and the logo breathes in the same period. Reduced motion stills both.
CaptureActivityFrame captureActivityFrame(double seconds, bool ringActive, bool contentActive, bool reduceMotion);

// The emblem in the middle of the capture control card: the brand logo inside a thin ring.
// While capture is connected a short green arc circles the ring; while capture records (running
// and not paused) the logo and a soft glow behind it breathe. Frames are drawn from the clock
// alone, at most 30 a second, and only while something moves, the indicator is on screen and
// motion is not reduced; otherwise no timer runs. Clicks pass through it.
//
// It paints every pixel of its square itself, over a kept picture of what lies behind it with the
// ring drawn on it, so a frame repaints the indicator's square alone instead of the card and
// everything under it. Frames show the clock at its thirtieth-of-a-second ticks: the 2.4 s period
// holds exactly 72 of them, so each picture of the turning arc and of the breathing logo is one of
// a fixed set, drawn once while the indicator moves and then only copied.
class NimbraCaptureActivityIndicator : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 142;
  static constexpr int kTicksPerSecond = 30;
  // Seconds from 1970 to the reference date the frames count from.
  static constexpr double kReferenceDate = 978307200.0;

  NimbraCaptureActivityIndicator(Scheduler& scheduler, QWidget* parent);

  void setTrackColor(NimbraColorRole color);
  void setRingActive(bool active);
  void setContentActive(bool active);
  bool isRingActive() const { return ringActive_; }
  bool isContentActive() const { return contentActive_; }
  bool isFrameTimerRunning() const;
  // Reads the accessible name again (the interface language changed).
  void refreshTexts();
  // The frame drawn now: the clock's at its latest tick.
  CaptureActivityFrame currentFrame() const;
  // Pictures of the arc and of the logo kept for the frames (released when the frames stop).
  std::size_t keptPictureCount() const { return arcs_.size() + logos_.size(); }

  QSize sizeHint() const override { return QSize(kSize, kSize); }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // A picture placed on whole device pixels, so that showing it is a plain copy.
  struct Sprite {
    QPixmap pixmap;
    QPointF position;
  };
  const Sprite& arc(const CaptureActivityFrame& frame, qreal ratio);
  const Sprite& logo(const CaptureActivityFrame& frame, qreal ratio);
  void dropSpritesIfRatioChanged(qreal ratio);
  static QRectF ringRect();

  Scheduler& scheduler_;
  NimbraColorRole trackColor_;
  bool ringActive_ = false;
  bool contentActive_ = false;
  NimbraMotionTimer* frames_;
  // What lies behind the indicator, with the ring drawn on it.
  NimbraBackdrop backdrop_;
  qreal spriteRatio_ = 0;
  // By turn (in degrees) and opacity of the arc; by scale and glow of the logo.
  std::map<std::pair<long, long>, Sprite> arcs_;
  std::map<std::pair<long, long>, Sprite> logos_;
};

}  // namespace nimbra
