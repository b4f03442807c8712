#pragma once

#include <chrono>
#include <functional>

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace nimbra {

class NimbraModalLayer;

// A modal layer of the window (confirmation, notice, guide, legal document): it covers the whole
// window, swallows clicks beside its content, and is stacked by the root view's overlay host.
// The host's one key filter sends Return/Enter and Esc to the topmost overlay that is
// interactive; an overlay that has been answered stops being interactive at once (clicks pass
// through it and keys skip it) while it fades out, so nothing acts twice. While it is the topmost
// interactive layer, the keyboard stays inside it (NimbraModalLayer): Tab walks its controls only,
// nothing beneath takes the focus or a key, and the focus goes back where it was once it is
// answered.
//
// Overlays of other folders (the rules import guide, the proxy guides, the legal overlay)
// derive from this class and are created through the overlay table in ui/shell.
class NimbraOverlay : public QWidget {
  Q_OBJECT

 public:
  explicit NimbraOverlay(QWidget* parent);

  bool isInteractive() const { return interactive_; }
  void setInteractive(bool interactive);

  // Return or Enter, and Esc, routed by the host to the topmost interactive overlay. Return goes
  // there only when the overlay has a default action; otherwise it presses the focused button,
  // as anywhere else (NimbraButtonKeys).
  virtual bool hasDefaultAction() const { return false; }
  virtual void handleReturn() {}
  virtual void handleEscape() {}

  // Fades in over `duration` (at once for zero).
  void present(std::chrono::milliseconds duration);
  // Where the keyboard goes when the overlay is dismissed: back beneath at once, or only when
  // `releaseKeyboard` says so.
  enum class KeyboardBack { atOnce, onRelease };
  // Stops taking input, fades out over `duration`, then deletes itself. With `onRelease` the
  // keyboard stays inside meanwhile (keys reach nothing beneath) and the overlay, faded out,
  // waits for `releaseKeyboard` to hide: an answer whose action rebuilds what lies beneath gives
  // the keyboard back to what stands there once it is built, and a screen reader never hears of
  // the control the action replaces.
  void dismiss(std::chrono::milliseconds duration, KeyboardBack keyboardBack = KeyboardBack::atOnce);
  // The keyboard goes back beneath now (NimbraModalLayer), and the overlay goes once faded out.
  void releaseKeyboard();
  bool isDismissing() const { return dismissing_; }
  // Ends a running transition at its final state (a dismissing overlay is deleted later).
  void finishTransition();

 signals:
  void dismissed();

 protected:
  // Draws the state of a transition: 0 is gone, 1 is fully shown. The default fades the whole
  // overlay; the confirmation card also scales.
  virtual void applyTransition(double progress, bool appearing);
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // Hidden, told gone and deleted once faded out and the keyboard let go.
  void go();

  bool interactive_ = true;
  bool dismissing_ = false;
  bool keyboardHeld_ = false;
  bool fadedOut_ = false;
  NimbraModalLayer* modal_;
  QPointer<QVariantAnimation> transition_;
};

}  // namespace nimbra
