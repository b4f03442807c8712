#pragma once

#include <QObject>
#include <QPointer>

#include "ui/kit/NimbraFocusSpot.h"

class QWidget;

namespace nimbra {

// Makes a widget a modal layer of its window for the keyboard: an overlay over the whole window,
// a sheet over a page, a popover. While the layer is shown, active and the topmost layer of its
// window (the one drawn above the others):
// - Tab and Shift+Tab walk the controls inside it and wrap around; they never leave it, except
//   where a control inside keeps Tab for itself (an editable text view);
// - focus that lands beneath it (a program's setFocus, a click on what it does not cover, an
//   assistive technology) is taken back into it at once;
// - a key sent beneath it goes to the control focused inside it instead, and a key that nothing
//   inside takes stops at the layer: the page under it never sees Space, arrows or shortcuts.
// When the layer stops being in force (answered, hidden or destroyed), the focus goes back to the
// control that had it when the layer came up (or, when that control has gone or been disabled
// meanwhile, to its successor on the same page: NimbraFocusSpot), or into the layer that is
// topmost now.
//
// One application event filter does this for every layer; a layer only creates this object.
class NimbraModalLayer final : public QObject {
  Q_OBJECT

 public:
  // Owned by `layer`, active from the start; in force while the layer is shown.
  explicit NimbraModalLayer(QWidget* layer);
  ~NimbraModalLayer() override;

  QWidget* layer() const { return layer_; }
  // An answered overlay stops being modal at once, while it fades out.
  void setActive(bool active);
  bool isActive() const { return active_; }
  bool isInForce() const { return inForce_; }
  // Where the focus goes when this layer leaves.
  QWidget* returnFocus() const { return returnFocus_.control(); }
  // For a part that replaces the control the focus would go back to while the layer is up (a
  // section built anew beneath it): the focus goes to `control` instead.
  void setReturnFocus(QWidget* control) { returnFocus_ = NimbraFocusSpot(control); }

  // The layer in force that is drawn above all other layers in force of `window`, or null. A
  // popover covers the whole window it opens from.
  static NimbraModalLayer* topmost(const QWidget* window);
  // The topmost layer of the window `widget` lies in, when `widget` lies beneath it (neither the
  // layer nor inside it); else null.
  static NimbraModalLayer* coveringLayer(const QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setInForce(bool inForce);
  void enter();
  void leave();

  QWidget* layer_;
  bool active_ = true;
  bool inForce_ = false;
  NimbraFocusSpot returnFocus_;
};

}  // namespace nimbra
