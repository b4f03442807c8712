#include "ui/kit/accessibility/NimbraAccessibleSettling.h"

#include <algorithm>

#include <QApplication>

#include "ui/kit/accessibility/NimbraAccessibility.h"

namespace nimbra {

namespace {

constexpr const char* kSettlingProperty = "nimbraAccessibleSettling";

// The name a screen reader reads (a label's is its text).
QString spokenName(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  return accessible ? accessible->text(QAccessible::Name) : widget->accessibleName();
}

// While a settled change is told it takes the usual way.
bool telling = false;

}  // namespace

NimbraAccessibleSettling::NimbraAccessibleSettling(QWidget* top, Scheduler& scheduler)
    : QObject(top), top_(top), settled_(scheduler, this, kNimbraSettlePause, [this] { settle(); }) {
  noteTold();
}

void NimbraAccessibleSettling::install(QWidget* top, Scheduler& scheduler) {
  installNimbraAccessibility();
  if (top->property(kSettlingProperty).isValid()) return;
  auto* settling = new NimbraAccessibleSettling(top, scheduler);
  top->setProperty(kSettlingProperty, QVariant::fromValue(static_cast<QObject*>(settling)));
}

bool NimbraAccessibleSettling::holds(QAccessibleEvent* event) {
  const QAccessible::Event type = event->type();
  if (telling || event->child() >= 0 ||
      (type != QAccessible::ObjectShow && type != QAccessible::ObjectHide && type != QAccessible::NameChanged))
    return false;
  QObject* object = event->object();
  // The control in use is heard as it is relabelled (copy / copied).
  if (!object || !object->isWidgetType() || (type == QAccessible::NameChanged && object == QApplication::focusWidget()))
    return false;
  auto* widget = static_cast<QWidget*>(object);
  for (QWidget* part = widget; part; part = part->parentWidget()) {
    if (const QVariant settling = part->property(kSettlingProperty); settling.isValid()) {
      // The part itself comes and goes with the page it is on, as the toolkit tells it.
      if (part == widget && type != QAccessible::NameChanged) return false;
      static_cast<NimbraAccessibleSettling*>(settling.value<QObject*>())->hold(widget, type);
      return true;
    }
  }
  return false;
}

void NimbraAccessibleSettling::hold(QWidget* widget, QAccessible::Event type) {
  if (std::find(changed_.begin(), changed_.end(), widget) == changed_.end()) changed_.emplace_back(widget);
  // A widget not noted yet (made since, or before a screen reader listened): before this event it
  // was what the event changed.
  if (const auto found = told_.find(widget); found == told_.end() || found->second.widget != widget) {
    const bool shownBefore = type == QAccessible::ObjectHide || (type != QAccessible::ObjectShow && widget->isVisible());
    told_[widget] = {widget, shownBefore,
                     type == QAccessible::NameChanged ? std::nullopt : std::optional<QString>(spokenName(widget))};
  }
  settled_.restart();
}

NimbraAccessibleSettling::Told NimbraAccessibleSettling::told(QWidget* widget) const {
  const auto found = told_.find(widget);
  // A widget made since, at the place of one that is gone, was never told of.
  if (found == told_.end() || found->second.widget != widget) return {widget, false, QString()};
  return found->second;
}

bool NimbraAccessibleSettling::showingChanged(QWidget* widget) const { return widget->isVisible() != told(widget).shown; }

void NimbraAccessibleSettling::settle() {
  const std::vector<QPointer<QWidget>> changed = std::move(changed_);
  changed_.clear();
  // The parts inside the part whose showing changed: each tells all that lies inside it.
  const auto toldByAbove = [this](QWidget* widget) {
    for (QWidget* above = widget->parentWidget(); above && above != top_->parentWidget(); above = above->parentWidget())
      if (showingChanged(above)) return true;
    return false;
  };
  telling = true;
  for (const QPointer<QWidget>& widget : changed) {
    if (!widget || toldByAbove(widget)) continue;
    const bool shown = widget->isVisible();
    if (shown != told(widget).shown) {
      tellShowing(widget);
    } else if (shown && spokenName(widget) != told(widget).name) {
      QAccessibleEvent event(widget.data(), QAccessible::NameChanged);
      QAccessible::updateAccessibility(&event);
    }
  }
  correctOwnShowings();
  telling = false;
  noteTold();
}

void NimbraAccessibleSettling::tellShowing(QWidget* widget) {
  const bool shown = widget->isVisible();
  ownShowing_[widget] = {widget, shown};
  QAccessibleEvent event(widget, shown ? QAccessible::ObjectShow : QAccessible::ObjectHide);
  QAccessible::updateAccessibility(&event);
}

void NimbraAccessibleSettling::correctOwnShowings() {
  std::erase_if(ownShowing_, [](const auto& entry) { return entry.second.first.isNull(); });
  if (ownShowing_.empty()) return;
  // In the order of the part's tree, so that a widget is told after the parts around it.
  for (QWidget* widget : top_->findChildren<QWidget*>()) {
    const auto own = ownShowing_.find(widget);
    if (own == ownShowing_.end() || own->second.first != widget) continue;
    const bool shown = widget->isVisible();
    if (shown == own->second.second) continue;
    // Hidden inside a part that is hidden too, it is out of sight for a screen reader as that part is.
    if (!shown && widget->parentWidget() && !widget->parentWidget()->isVisible()) continue;
    tellShowing(widget);
  }
}

void NimbraAccessibleSettling::noteTold() {
  told_.clear();
  // Nothing is told while no screen reader listens, and no interface is made for it.
  if (!QAccessible::isActive()) return;
  told_[top_] = {top_, top_->isVisible(), spokenName(top_)};
  for (QWidget* widget : top_->findChildren<QWidget*>()) told_[widget] = {widget, widget->isVisible(), spokenName(widget)};
}

}  // namespace nimbra
