#include "ui/kit/NimbraTabOrder.h"

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QScrollArea>
#include <QStyleHints>
#include <QWidget>

namespace nimbra {

QWidget* nimbraFocusIn(const QWidget* window) {
  QWidget* focus = QApplication::focusWidget();
  if (focus && focus->window() == window) return focus;
  return window->focusWidget();
}

bool isNimbraTabStop(const QWidget* widget) {
  const bool allControls = QGuiApplication::styleHints()->tabFocusBehavior() == Qt::TabFocusAllControls;
  const int wanted = allControls ? Qt::TabFocus : Qt::StrongFocus;
  return (widget->focusPolicy() & wanted) == wanted && !widget->focusProxy() && widget->isVisible() &&
         widget->isEnabled();
}

std::vector<QWidget*> nimbraTabStopsOf(QWidget* part) {
  std::vector<QWidget*> stops;
  for (QWidget* w = part->nextInFocusChain(); w && w != part; w = w->nextInFocusChain()) {
    if (part->isAncestorOf(w) && isNimbraTabStop(w)) stops.push_back(w);
  }
  return stops;
}

bool moveNimbraFocusAlong(const std::vector<QWidget*>& parts, bool forward) {
  std::vector<QWidget*> stops;
  std::vector<QWidget*> partOfStop;
  for (QWidget* part : parts) {
    if (!part) continue;
    const auto own = nimbraTabStopsOf(part);
    stops.insert(stops.end(), own.begin(), own.end());
    partOfStop.insert(partOfStop.end(), own.size(), part);
  }
  if (stops.empty()) return false;
  QWidget* window = stops.front()->window();
  const auto at = std::find(stops.begin(), stops.end(), nimbraFocusIn(window));
  const std::size_t count = stops.size();
  std::size_t next = 0;
  if (at == stops.end()) {
    next = forward ? 0 : count - 1;
  } else {
    const auto index = static_cast<std::size_t>(at - stops.begin());
    next = forward ? (index + 1) % count : (index + count - 1) % count;
  }
  QWidget* target = stops[next];
  // The ring shows where the keyboard went, as after any Tab.
  window->setAttribute(Qt::WA_KeyboardFocusChange);
  target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  for (QWidget* w = target->parentWidget(); w && w != partOfStop[next]; w = w->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(target);
  }
  return true;
}

}  // namespace nimbra
