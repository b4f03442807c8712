#include "ui/kit/NimbraFocusSpot.h"

#include <algorithm>
#include <optional>

#include "ui/kit/NimbraTabOrder.h"

namespace nimbra {
namespace {

// True for a part, "layer" for a modal layer.
constexpr const char* kPartProperty = "nimbraFocusPart";
constexpr const char* kLayerValue = "layer";

bool canTakeFocus(const QWidget* widget) {
  return widget && widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
}

// Reading order of two places: by rows (centres less than half a control apart count as one
// row), then from left to right.
bool readsBefore(QPoint a, QPoint b, int rowTolerance) {
  if (std::abs(a.y() - b.y()) > rowTolerance) return a.y() < b.y();
  return a.x() < b.x();
}

}  // namespace

NimbraFocusSpot::NimbraFocusSpot(QWidget* control) : control_(control), taken_(control != nullptr) {
  if (!control) return;
  QWidget* part = partOf(control);
  part_ = part;
  if (!part) return;
  partIsLayer_ = part->property(kPartProperty).toString() == QLatin1String(kLayerValue);
  centre_ = control == part ? control->rect().center() : control->mapTo(part, control->rect().center());
  window_ = control->window();
  windowCentre_ = control == window_ ? control->rect().center() : control->mapTo(window_, control->rect().center());
  size_ = control->size();
  for (QWidget* w = control->parentWidget(); w && w != part; w = w->parentWidget()) ancestors_.emplace_back(w);
}

QWidget* NimbraFocusSpot::partOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
    if (w->property(kPartProperty).isValid() || w->isWindow()) return const_cast<QWidget*>(w);
  }
  return nullptr;
}

void NimbraFocusSpot::markPart(QWidget* widget) { widget->setProperty(kPartProperty, true); }

void NimbraFocusSpot::markLayer(QWidget* layer) { layer->setProperty(kPartProperty, QLatin1String(kLayerValue)); }

QWidget* NimbraFocusSpot::startOf(QWidget* window) {
  const auto inLayer = [window](const QWidget* widget) {
    for (const QWidget* w = widget; w && w != window; w = w->parentWidget())
      if (w->property(kPartProperty).toString() == QLatin1String(kLayerValue)) return true;
    return false;
  };
  QWidget* first = nullptr;
  for (QWidget* stop : nimbraTabStopsOf(window)) {
    if (inLayer(stop)) continue;
    const QPoint centre = stop->mapTo(window, stop->rect().center());
    if (!first || readsBefore(centre, first->mapTo(window, first->rect().center()), stop->height() / 2)) first = stop;
  }
  return first;
}

QWidget* NimbraFocusSpot::successor() const {
  QWidget* control = control_;
  // A part no longer shown has left the window, though it may not be deleted yet (it may wait for a
  // screen reader to catch up): what stands there now is what counts.
  QWidget* part = part_ && part_->isVisible() ? part_.data() : nullptr;
  if (control && canTakeFocus(control) && (control == part || (part && part->isAncestorOf(control)))) return control;
  QPoint place = centre_;
  if (!part) {
    // The part went with the control (a page built anew): the part that stands there now.
    if (partIsLayer_) return nullptr;
    QWidget* here = window_ ? window_->childAt(windowCentre_) : nullptr;
    part = here ? partOf(here) : nullptr;
    if (!part || part == window_) return nullptr;
    place = part->mapFrom(window_, windowCentre_);
  }
  const std::vector<QWidget*> stops = nimbraTabStopsOf(part);
  const auto isAncestor = [this](const QWidget* w) {
    return std::any_of(ancestors_.begin(), ancestors_.end(), [w](const QPointer<QWidget>& a) { return a == w; });
  };
  const auto centreOf = [part](const QWidget* w) { return w->mapTo(part, w->rect().center()); };

  // What stands at the control's place now: the innermost stop there that was not around it.
  QWidget* atPlace = nullptr;
  for (QWidget* stop : stops) {
    if (stop == control || isAncestor(stop)) continue;
    if (!QRect(stop->mapTo(part, QPoint(0, 0)), stop->size()).contains(place)) continue;
    if (!atPlace || atPlace->isAncestorOf(stop)) atPlace = stop;
  }
  if (atPlace) return atPlace;

  // The control still stands, hidden or disabled: its neighbours in the Tab chain.
  if (control && part->isAncestorOf(control)) {
    std::optional<std::size_t> after;
    std::size_t index = 0;
    for (QWidget* w = part->nextInFocusChain(); w && w != part; w = w->nextInFocusChain()) {
      if (w == control) {
        after = index;
        break;
      }
      if (part->isAncestorOf(w) && std::find(stops.begin(), stops.end(), w) != stops.end()) ++index;
    }
    if (after) {
      if (*after < stops.size()) return stops[*after];
      if (*after > 0) return stops[*after - 1];
    }
  }

  // The control is gone: the nearest stop after its place in reading order, else before it.
  const int tolerance = std::max(1, size_.height() / 2);
  QWidget* next = nullptr;
  QWidget* previous = nullptr;
  for (QWidget* stop : stops) {
    if (isAncestor(stop)) continue;
    const QPoint centre = centreOf(stop);
    if (readsBefore(place, centre, tolerance)) {
      if (!next || readsBefore(centre, centreOf(next), tolerance)) next = stop;
    } else if (!previous || readsBefore(centreOf(previous), centre, tolerance)) {
      previous = stop;
    }
  }
  return next ? next : previous;
}

}  // namespace nimbra
