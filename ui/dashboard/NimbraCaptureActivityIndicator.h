#pragma once

#include <chrono>
#include <functional>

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
// everything under it.
class NimbraCaptureActivityIndicator : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 142;
  static constexpr std::chrono::milliseconds kFrameInterval{33};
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
  // The frame drawn now.
  CaptureActivityFrame currentFrame() const;

  QSize sizeHint() const override { return QSize(kSize, kSize); }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // A layer drawn once and kept until its colour or the pixel ratio changes.
  struct LayerKey {
    QRgb color = 0;
    qreal ratio = 0;
    friend bool operator==(const LayerKey&, const LayerKey&) = default;
  };
  struct CachedLayer {
    LayerKey key;
    QPixmap pixmap;
  };
  static QRectF ringRect();
  static const QPixmap& layer(CachedLayer& cache, LayerKey key, double side, qreal ratio,
                              const std::function<void(QPainter&)>& draw);
  const QPixmap& logo(qreal devicePixelRatio);

  Scheduler& scheduler_;
  NimbraColorRole trackColor_;
  bool ringActive_ = false;
  bool contentActive_ = false;
  NimbraMotionTimer* frames_;
  // What lies behind the indicator, with the ring drawn on it.
  NimbraBackdrop backdrop_;
  // The logo drawn once per pixel ratio: redrawing the vector logo 30 times a second would cost
  // more than the rest of the frame.
  QPixmap logo_;
  CachedLayer arc_;
  CachedLayer glow_;
};

}  // namespace nimbra
