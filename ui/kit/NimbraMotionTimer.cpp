#include "ui/kit/NimbraMotionTimer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include "ui/kit/NimbraAppearance.h"

namespace nimbra {
namespace {

// The one timer behind every running motion timer; it runs only while one of them runs.
class SharedFrameClock : public QObject {
  Q_OBJECT

 public:
  static SharedFrameClock& instance() {
    // Owned by the application, so it goes with it (tests may make more than one).
    static QPointer<SharedFrameClock> clock;
    if (!clock) clock = new SharedFrameClock(QCoreApplication::instance());
    return *clock;
  }

  QMetaObject::Connection subscribe(NimbraMotionTimer* timer) {
    if (subscribers_++ == 0) timer_.start();
    return connect(this, &SharedFrameClock::tick, timer, &NimbraMotionTimer::frame);
  }

  void unsubscribe(QMetaObject::Connection& connection) {
    disconnect(connection);
    connection = {};
    if (--subscribers_ == 0) timer_.stop();
  }

 signals:
  void tick();

 private:
  explicit SharedFrameClock(QObject* parent) : QObject(parent) {
    timer_.setInterval(NimbraMotionTimer::kFrameInterval);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &SharedFrameClock::tick);
  }

  QTimer timer_{this};
  int subscribers_ = 0;
};

}  // namespace

NimbraMotionTimer::NimbraMotionTimer(QWidget* widget) : QObject(widget), widget_(widget) {
  widget_->installEventFilter(this);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::reduceMotionChanged, this, &NimbraMotionTimer::reconsider);
  watchWindow();
}

NimbraMotionTimer::~NimbraMotionTimer() {
  if (ticks_) SharedFrameClock::instance().unsubscribe(ticks_);
}

void NimbraMotionTimer::setMoving(bool moving) {
  if (moving == moving_) return;
  moving_ = moving;
  reconsider();
}

void NimbraMotionTimer::watchWindow() {
  QWidget* window = widget_->window();
  if (window != window_) {
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_ != widget_) window_->installEventFilter(this);
  }
  // The surface exists once the window was shown, and a new one replaces it when the window is
  // made again.
  QWindow* surface = window_ ? window_->windowHandle() : nullptr;
  if (surface == surface_) return;
  if (surface_) surface_->removeEventFilter(this);
  surface_ = surface;
  exposed_ = true;
  if (surface_) surface_->installEventFilter(this);
}

bool NimbraMotionTimer::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Expose:
      if (watched == surface_) {
        exposed_ = surface_->isExposed();
        reconsider();
      }
      break;
    case QEvent::Show:
      // A window shown again is about to be exposed.
      if (watched == window_) exposed_ = true;
      [[fallthrough]];
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::ParentChange:
      if (watched == widget_ || watched == window_) watchWindow();
      reconsider();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void NimbraMotionTimer::reconsider() {
  const bool onScreen = widget_->isVisible() && !(window_ && window_->isMinimized()) && exposed_;
  const bool run = onScreen && moving_ && !NimbraAppearance::instance().reduceMotion();
  if (run == static_cast<bool>(ticks_)) return;
  if (run) ticks_ = SharedFrameClock::instance().subscribe(this);
  else SharedFrameClock::instance().unsubscribe(ticks_);
  emit runningChanged(run);
}

}  // namespace nimbra

#include "NimbraMotionTimer.moc"
