#include "ui/kit/accessibility/NimbraAccessibleSettling.h"

#include <algorithm>

#include <QApplication>

#include "ui/kit/accessibility/NimbraAccessibility.h"

namespace nimbra {

namespace {

constexpr const char* kSettlingProperty = "nimbraAccessibleSettling";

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
  if (!object || !object->isWidgetType() || object == QApplication::focusWidget()) return false;
  auto* widget = static_cast<QWidget*>(object);
  for (QWidget* part = widget; part; part = part->parentWidget()) {
    if (const QVariant settling = part->property(kSettlingProperty); settling.isValid()) {
      static_cast<NimbraAccessibleSettling*>(settling.value<QObject*>())->hold(widget);
      return true;
    }
  }
  return false;
}

void NimbraAccessibleSettling::hold(QWidget* widget) {
  if (std::find(changed_.begin(), changed_.end(), widget) == changed_.end()) changed_.emplace_back(widget);
  settled_.restart();
}

NimbraAccessibleSettling::Told NimbraAccessibleSettling::told(QWidget* widget) const {
  const auto found = told_.find(widget);
  // A widget made since, at the place of one that is gone, was never told of.
  if (found == told_.end() || found->second.widget != widget) return {};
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
    QAccessible::Event type = QAccessible::InvalidEvent;
    if (shown != told(widget).shown) type = shown ? QAccessible::ObjectShow : QAccessible::ObjectHide;
    else if (shown && widget->accessibleName() != told(widget).name) type = QAccessible::NameChanged;
    if (type == QAccessible::InvalidEvent) continue;
    QAccessibleEvent event(widget.data(), type);
    QAccessible::updateAccessibility(&event);
  }
  telling = false;
  noteTold();
}

void NimbraAccessibleSettling::noteTold() {
  told_.clear();
  told_[top_] = {top_, top_->isVisible(), top_->accessibleName()};
  for (QWidget* widget : top_->findChildren<QWidget*>())
    told_[widget] = {widget, widget->isVisible(), widget->accessibleName()};
}

}  // namespace nimbra
