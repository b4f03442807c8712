#include "ui/kit/NimbraFocusKeeper.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>

#include "ui/kit/NimbraFocusFrame.h"
#include "ui/kit/NimbraItemViewFocus.h"
#include "ui/kit/NimbraModalLayer.h"
#include "ui/kit/NimbraTabOrder.h"

namespace nimbra {
namespace {

QPointer<NimbraFocusKeeper>& keeper() {
  static QPointer<NimbraFocusKeeper> instance;
  return instance;
}

bool standsForFocus(const QWidget* widget) {
  return widget && widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
}

// The corner of the scroll areas' ring: the cards and fields around them are rounded about so.
constexpr double kScrollAreaRingRadius = 8;

bool insidePicker(const QWidget* widget) {
  for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
    if (qobject_cast<const QComboBox*>(w)) return true;
  return false;
}

}  // namespace

void NimbraFocusKeeper::install() {
  if (keeper() || !qApp) return;
  auto* instance = new NimbraFocusKeeper(qApp);
  keeper() = instance;
  qApp->installEventFilter(instance);
  connect(qApp, &QApplication::focusChanged, instance, [instance](QWidget* old, QWidget* now) {
    if (now) {
      instance->remember(now);
    } else if (old) {
      instance->restoreLater(old->window());
    }
  });
  if (QWidget* focus = QApplication::focusWidget()) instance->remember(focus);
}

void NimbraFocusKeeper::remember(QWidget* now) {
  QWidget* window = now->window();
  Remembered& entry = remembered_[window];
  disconnect(entry.destroyed);
  entry.window = window;
  entry.spot = NimbraFocusSpot(now);
  entry.destroyed = connect(now, &QObject::destroyed, this, [this, window = QPointer<QWidget>(window)] {
    if (window) restoreLater(window);
  });
  // Windows that are gone leave their entries behind; they go the next time anything is
  // remembered.
  for (auto it = remembered_.begin(); it != remembered_.end();) {
    if (!it->second.window) it = remembered_.erase(it);
    else ++it;
  }
}

// Posted, so it runs after what the current turn has posted before it (the new section's
// layout) and before the old controls' deferred deletion, which comes later in the turn.
void NimbraFocusKeeper::restoreLater(QWidget* window) {
  QMetaObject::invokeMethod(
      this,
      [this, window = QPointer<QWidget>(window)] {
        if (window) restore(window);
      },
      Qt::QueuedConnection);
}

void NimbraFocusKeeper::restore(QWidget* window) {
  const auto found = remembered_.find(window);
  if (found == remembered_.end()) return;
  if (standsForFocus(nimbraFocusIn(window))) return;
  // A control that still stands had its focus taken on purpose (clearFocus): nothing to mend.
  if (standsForFocus(found->second.spot.control())) return;
  QWidget* target = found->second.spot.successor();
  if (!target || target->window() != window) return;
  // A modal layer that came up meanwhile keeps the keyboard.
  if (NimbraModalLayer::coveringLayer(target)) return;
  target->setFocus(Qt::OtherFocusReason);
}

bool NimbraFocusKeeper::moveFocusFromLostControl(QWidget* window) {
  QWidget* lost = nimbraFocusIn(window);
  if (!lost || (lost->isVisible() && lost->isEnabled())) return false;
  // A part of the page around the control goes (a section taken out to be built anew): what
  // replaces it comes later in this turn. Until then the focus stays where it is, takes no keys
  // and is announced nowhere else (clearing it would announce the hidden control once more);
  // then it goes to the control at its place.
  if (!lost->isHidden() && !lost->isVisible() && keeper()) {
    keeper()->restoreLater(window);
    return true;
  }
  QWidget* target = NimbraFocusSpot(lost).successor();
  if (!target || target == lost) return false;
  target->setFocus(Qt::OtherFocusReason);
  return true;
}

bool NimbraFocusKeeper::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) {
    // Keys for a control that went away while its successor is on its way reach nothing.
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget && widget == QApplication::focusWidget() && !widget->isVisible();
  }
  if (type != QEvent::FocusIn && type != QEvent::FocusOut && type != QEvent::Show) return false;
  if (auto* view = qobject_cast<QAbstractItemView*>(watched)) NimbraItemViewFocus::handle(view, type);
  // A scroll area, a list or a text box the Tab key stops at shows nothing of the focus itself
  // (its content covers it); a picker's open list is the picker's.
  auto* area = qobject_cast<QAbstractScrollArea*>(watched);
  if (type == QEvent::FocusIn && area && !NimbraFocusFrame::of(area) && !insidePicker(area))
    NimbraFocusFrame::attach(area, kScrollAreaRingRadius);
  return false;
}

}  // namespace nimbra
