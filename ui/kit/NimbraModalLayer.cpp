#include "ui/kit/NimbraModalLayer.h"

#include <algorithm>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QWidget>

#include "ui/kit/NimbraFocusKeeper.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraTabOrder.h"

namespace nimbra {
namespace {

// Every layer of the application, in the order they were made (main thread only).
std::vector<NimbraModalLayer*>& layers() {
  static std::vector<NimbraModalLayer*> all;
  return all;
}

bool holds(const QWidget* layer, const QWidget* widget) {
  return widget && (widget == layer || layer->isAncestorOf(widget));
}

// The window a layer covers: its own, or for a popover (a window of its own) the window it opens
// from, which it covers as a whole.
const QWidget* coveredWindow(const QWidget* layer) {
  if (layer->isWindow() && layer->parentWidget()) return layer->parentWidget()->window();
  return layer->window();
}

// Whether `a` is drawn above `b`, both covering one window: a popover lies above everything in
// the window, a descendant above its ancestor, and of two branches the one their common ancestor
// stacks later (raise() reorders the children).
bool isDrawnAbove(const QWidget* a, const QWidget* b) {
  if (a->isWindow() != b->isWindow()) return a->isWindow();
  if (a->isWindow()) return false;
  if (a->isAncestorOf(b)) return false;
  if (b->isAncestorOf(a)) return true;
  const auto chainOf = [](const QWidget* widget) {
    std::vector<const QWidget*> chain;
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) chain.push_back(w);
    std::reverse(chain.begin(), chain.end());
    return chain;
  };
  const auto aChain = chainOf(a);
  const auto bChain = chainOf(b);
  std::size_t depth = 0;
  while (depth < aChain.size() && depth < bChain.size() && aChain[depth] == bChain[depth]) ++depth;
  if (depth == 0 || depth >= aChain.size() || depth >= bChain.size()) return false;
  const QObjectList& stacked = aChain[depth - 1]->children();
  return stacked.indexOf(aChain[depth]) > stacked.indexOf(bChain[depth]);
}

// Assistive technology reads only the topmost layer of a window drawn inside it, as it reads only
// a dialog over a page: what lies beneath is left out (a popover, a window of its own, is read as
// one anyway).
void coverBeneathTopmostLayers() {
  std::vector<QWidget*> topmost;
  std::vector<const QWidget*> windows;
  for (NimbraModalLayer* layer : layers()) {
    QWidget* widget = layer->layer();
    if (!layer->isInForce() || widget->isWindow()) continue;
    const QWidget* window = widget->window();
    const auto known = std::find(windows.begin(), windows.end(), window);
    if (known == windows.end()) {
      windows.push_back(window);
      topmost.push_back(widget);
      continue;
    }
    QWidget*& top = topmost[static_cast<std::size_t>(known - windows.begin())];
    if (isDrawnAbove(widget, top)) top = widget;
  }
  coverBeneathNimbraModalLayers(topmost);
}

bool canTakeFocus(const QWidget* widget) {
  return widget && widget->isVisible() && widget->isEnabled() &&
         (widget->focusPolicy() != Qt::NoFocus || widget->focusProxy());
}

// Text views type a tab, and tables with Tab navigation move between cells: Tab is theirs.
bool keepsTabForItself(const QWidget* widget) {
  if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) return !edit->tabChangesFocus() && !edit->isReadOnly();
  if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) return !edit->tabChangesFocus() && !edit->isReadOnly();
  if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) return view->tabKeyNavigation();
  return false;
}

// Where the focus goes when it enters a layer: its focus proxy, else the control last focused
// inside it, else its first control, else the layer itself.
QWidget* entryOf(QWidget* layer) {
  if (layer->focusProxy()) return layer;
  QWidget* remembered = layer->focusWidget();
  if (remembered && remembered != layer && layer->isAncestorOf(remembered) && canTakeFocus(remembered)) return remembered;
  const auto stops = nimbraTabStopsOf(layer);
  return stops.empty() ? layer : stops.front();
}

// The one filter behind every layer: keys and focus of the whole application pass it.
class ModalFocusGuard final : public QObject {
 public:
  static void install() {
    static QPointer<ModalFocusGuard> guard;
    if (guard || !qApp) return;
    NimbraFocusKeeper::install();
    guard = new ModalFocusGuard(qApp);
    qApp->installEventFilter(guard);
    connect(qApp, &QApplication::focusChanged, guard.data(), &ModalFocusGuard::keepFocusInside);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride &&
        type != QEvent::Shortcut)
      return false;
    // A shortcut object answers for the widget it belongs to; the menu bar's actions are the
    // application's commands and stay available.
    QWidget* widget = nullptr;
    if (watched->isWidgetType()) widget = static_cast<QWidget*>(watched);
    else if (auto* shortcut = qobject_cast<QShortcut*>(watched)) widget = qobject_cast<QWidget*>(shortcut->parent());
    if (!widget) return false;
    NimbraModalLayer* top = NimbraModalLayer::topmost(widget->window());
    if (!top) return false;
    QWidget* layer = top->layer();

    if (holds(layer, widget)) {
      if (type != QEvent::KeyPress) return false;
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool isTab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
      if (!isTab || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) || keepsTabForItself(widget)) return false;
      moveNimbraFocusAlong({layer}, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
      return true;
    }

    // Beneath the layer, or one of the widgets that hold it.
    if (type == QEvent::Shortcut || type == QEvent::ShortcutOverride || redirecting_) return true;
    // A key that nothing inside took, on its way up through the layer's parents, stops here.
    if (holds(layer, QApplication::focusWidget())) return true;
    // The focus is not inside the layer: the focus and the key go to it.
    QWidget* entry = entryOf(layer);
    entry->setFocus(Qt::OtherFocusReason);
    QWidget* target = holds(layer, nimbraFocusIn(layer->window())) ? nimbraFocusIn(layer->window()) : entry;
    redirecting_ = true;
    QCoreApplication::sendEvent(target, event);
    redirecting_ = false;
    return true;
  }

 private:
  using QObject::QObject;

  // Focus that lands beneath the topmost layer is taken back into it.
  void keepFocusInside(QWidget* old, QWidget* now) {
    if (!now || moving_) return;
    NimbraModalLayer* top = NimbraModalLayer::coveringLayer(now);
    if (!top) return;
    QWidget* layer = top->layer();
    QWidget* back = holds(layer, old) && canTakeFocus(old) ? old : entryOf(layer);
    moving_ = true;
    back->setFocus(Qt::OtherFocusReason);
    moving_ = false;
  }

  bool redirecting_ = false;
  bool moving_ = false;
};

}  // namespace

NimbraModalLayer::NimbraModalLayer(QWidget* layer) : QObject(layer), layer_(layer) {
  ModalFocusGuard::install();
  // A control of the layer that goes away hands the keyboard on inside the layer.
  NimbraFocusSpot::markLayer(layer_);
  layers().push_back(this);
  layer_->installEventFilter(this);
  setInForce(active_ && layer_->isVisible());
}

NimbraModalLayer::~NimbraModalLayer() {
  // The layer is being destroyed: nothing is focused from here, the others only learn where
  // this one would have given the focus back.
  inForce_ = false;
  for (NimbraModalLayer* other : layers()) {
    if (other != this && holds(layer_, other->returnFocus_.part())) other->returnFocus_ = returnFocus_;
  }
  auto& all = layers();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  coverBeneathTopmostLayers();
}

void NimbraModalLayer::setActive(bool active) {
  active_ = active;
  setInForce(active_ && layer_->isVisible());
}

bool NimbraModalLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == layer_) {
    if (event->type() == QEvent::Show) setInForce(active_);
    else if (event->type() == QEvent::Hide) setInForce(false);
  }
  return false;
}

NimbraModalLayer* NimbraModalLayer::topmost(const QWidget* window) {
  NimbraModalLayer* top = nullptr;
  for (NimbraModalLayer* layer : layers()) {
    if (!layer->inForce_ || (layer->layer_->window() != window && coveredWindow(layer->layer_) != window)) continue;
    if (!top || isDrawnAbove(layer->layer_, top->layer_)) top = layer;
  }
  return top;
}

NimbraModalLayer* NimbraModalLayer::coveringLayer(const QWidget* widget) {
  if (!widget) return nullptr;
  NimbraModalLayer* top = topmost(widget->window());
  return top && !holds(top->layer_, widget) ? top : nullptr;
}

void NimbraModalLayer::setInForce(bool inForce) {
  if (inForce == inForce_) return;
  inForce_ = inForce;
  // The page comes back for assistive technology before the focus returns to it, and goes only
  // after the focus has gone into the layer.
  if (inForce_) {
    enter();
    coverBeneathTopmostLayers();
  } else {
    coverBeneathTopmostLayers();
    leave();
  }
}

void NimbraModalLayer::enter() {
  QWidget* window = layer_->window();
  NimbraModalLayer* top = topmost(coveredWindow(layer_));
  if (top != this) {
    // Up beneath another layer: when it leaves, the focus goes where the one above would take it.
    returnFocus_ = top ? top->returnFocus_ : NimbraFocusSpot();
    return;
  }
  // A popover is a window of its own: where the focus was is in the window it came from.
  QWidget* focus = layer_->isWindow() ? QApplication::focusWidget() : nimbraFocusIn(window);
  if (!holds(layer_, focus)) returnFocus_ = NimbraFocusSpot(focus);
  if (!holds(layer_, nimbraFocusIn(window))) entryOf(layer_)->setFocus(Qt::OtherFocusReason);
}

void NimbraModalLayer::leave() {
  const NimbraFocusSpot back = returnFocus_;
  returnFocus_ = NimbraFocusSpot();
  for (NimbraModalLayer* other : layers()) {
    if (other != this && holds(layer_, other->returnFocus_.part())) other->returnFocus_ = back;
  }
  // Only when the focus is this layer's to give: a layer above may hold it already.
  QWidget* focus = nimbraFocusIn(layer_->window());
  if (focus && !holds(layer_, focus)) return;
  // The control that had the keyboard, or what stands for it now that it has been disabled or
  // has gone while the layer was up; with nothing to return to, the start of the window.
  QWidget* target = back.isEmpty() ? NimbraFocusSpot::startOf(layer_->window()) : back.successor();
  const QWidget* window = target ? target->window() : layer_->window();
  if (NimbraModalLayer* top = topmost(window); top && !holds(top->layer_, target)) target = entryOf(top->layer_);
  if (canTakeFocus(target)) target->setFocus(Qt::OtherFocusReason);
}

}  // namespace nimbra
