#include "ui/kit/NimbraOverlay.h"

#include <QMouseEvent>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraModalLayer.h"
#include "ui/kit/NimbraMotion.h"

namespace nimbra {

NimbraOverlay::NimbraOverlay(QWidget* parent) : QWidget(parent), modal_(new NimbraModalLayer(this)) {
  setAttribute(Qt::WA_NoMousePropagation);
  setFocusPolicy(Qt::StrongFocus);
  if (parent) setGeometry(parent->rect());
}

void NimbraOverlay::setInteractive(bool interactive) {
  interactive_ = interactive;
  modal_->setActive(interactive || keyboardHeld_);
  setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
}

void NimbraOverlay::present(std::chrono::milliseconds duration) {
  transition_ = nimbraAnimate(this, 0.0, 1.0, duration, nimbraEaseOut(),
                              [this](double progress) { applyTransition(progress, true); });
}

void NimbraOverlay::dismiss(std::chrono::milliseconds duration, KeyboardBack keyboardBack) {
  if (dismissing_) return;
  dismissing_ = true;
  keyboardHeld_ = keyboardBack == KeyboardBack::onRelease;
  setNimbraPartGoing(this);
  setInteractive(false);
  if (transition_) transition_->stop();
  transition_ = nimbraAnimate(
      this, 1.0, 0.0, duration, nimbraEaseOut(), [this](double progress) { applyTransition(progress, false); },
      [this] {
        fadedOut_ = true;
        // Hidden, it would give the keyboard back before it is released.
        if (!keyboardHeld_) go();
      });
}

void NimbraOverlay::releaseKeyboard() {
  if (!keyboardHeld_) return;
  keyboardHeld_ = false;
  modal_->setActive(interactive_);
  if (fadedOut_) go();
}

void NimbraOverlay::go() {
  hide();
  emit dismissed();
  deleteNimbraPartLater(this);
}

void NimbraOverlay::finishTransition() {
  if (!transition_) return;
  transition_->setCurrentTime(transition_->duration());
}

void NimbraOverlay::applyTransition(double progress, bool) { setNimbraWidgetOpacity(this, progress); }

// The layer beneath never sees a click, a release or a scroll beside the overlay's content.
void NimbraOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }
void NimbraOverlay::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void NimbraOverlay::wheelEvent(QWheelEvent* event) { event->accept(); }

}  // namespace nimbra
