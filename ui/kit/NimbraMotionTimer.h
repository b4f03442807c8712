#pragma once

#include <chrono>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace nimbra {

// The frame tick of a widget's animation: at most 30 frames a second, and only while the widget
// is on screen (shown, its window not minimized and exposed: a window the desktop unmapped draws
// nothing), something in it moves and motion is not reduced; otherwise no timer runs at all.
//
// Every running motion timer of the application ticks from one shared clock, so animations on
// screen together (the dashboard's indicator and chart, the sidebar's petals) change in the same
// event-loop pass and are painted and flushed once per frame, not once per animation.
class NimbraMotionTimer : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kFrameInterval{33};

  // Watches `widget` (its parent) and its window for showing, hiding, minimizing and exposure.
  explicit NimbraMotionTimer(QWidget* widget);
  ~NimbraMotionTimer() override;

  // Whether the widget has something moving; frames come only while it has.
  void setMoving(bool moving);
  bool isMoving() const { return moving_; }
  bool isRunning() const { return ticks_; }

 signals:
  // One per tick while running.
  void frame();
  // The timer started (true) or stopped (false): the widget may freeze or resume its motion.
  void runningChanged(bool running);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void reconsider();
  void watchWindow();

  QWidget* widget_;
  QPointer<QWidget> window_;
  // The window's surface, whose expose events say whether the desktop shows it at all.
  QPointer<QWindow> surface_;
  // Until the surface says otherwise, a shown window counts as exposed.
  bool exposed_ = true;
  bool moving_ = false;
  QMetaObject::Connection ticks_;
};

}  // namespace nimbra
