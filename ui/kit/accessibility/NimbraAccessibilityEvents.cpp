#include "ui/kit/accessibility/NimbraAccessibilityEvents.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessibleInterface>
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "ui/kit/accessibility/NimbraAccessibleText.h"
#include "ui/kit/accessibility/NimbraAtSpiNameChange.h"

namespace nimbra {
namespace {

struct Waiting {
  QPointer<QObject> object;
  std::unique_ptr<QAccessibleEvent> event;
};

struct Route {
  // What was on the way before the kit (nothing in the window: then the platform's bridge).
  QAccessible::UpdateHandler below = nullptr;
  NimbraAccessibilityEvents::Sink sink = nullptr;
  // What the last focus event was about.
  QPointer<QObject> focused;
  // Text events of controls that are not the focus, in order, waiting for a control's focus
  // event or the end of the turn.
  std::vector<Waiting> waiting;
  bool releaseQueued = false;
  // The widgets whose insides send nothing but focus, once for each mute.
  std::vector<QPointer<QObject>> muted;
};

Route& route() {
  static Route route;
  return route;
}

void deliver(QAccessibleEvent* event) {
  Route& way = route();
  if (way.sink) return way.sink(event);
  if (way.below) return way.below(event);
  // A name goes with its text (the bridge's own event carries none a screen reader can speak).
  if (NimbraAtSpiNameChange::send(event)) return;
  // As the toolkit does without a handler. (Sending the event again through the toolkit would
  // have a table's interface follow a model change twice.)
  QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
  if (QPlatformAccessibility* platform = integration ? integration->accessibility() : nullptr)
    platform->notifyAccessibilityUpdate(event);
}

// Sends what waits for `object` (for every control when null), in order.
void releaseWaiting(const QObject* object) {
  Route& way = route();
  std::vector<Waiting> released;
  std::vector<Waiting> kept;
  for (Waiting& waiting : way.waiting) (!object || waiting.object == object ? released : kept).push_back(std::move(waiting));
  way.waiting = std::move(kept);
  for (const Waiting& waiting : released) {
    if (waiting.object.isNull()) continue;
    // No focus event came for the control with the keyboard (it took the keyboard before anyone
    // listened): it is the focus all the same, and what it sends later need not wait.
    if (QApplication::focusWidget() == waiting.object) way.focused = waiting.object;
    deliver(waiting.event.get());
  }
}

bool isTextEvent(QAccessible::Event type) {
  return type == QAccessible::TextCaretMoved || type == QAccessible::TextSelectionChanged ||
         type == QAccessible::TextInserted || type == QAccessible::TextRemoved || type == QAccessible::TextUpdated;
}

// A copy of a text event, kept while it waits.
std::unique_ptr<QAccessibleEvent> copyOf(QAccessibleEvent* event) {
  QObject* object = event->object();
  switch (event->type()) {
    case QAccessible::TextSelectionChanged: {
      const auto* selection = static_cast<QAccessibleTextSelectionEvent*>(event);
      auto copy = std::make_unique<QAccessibleTextSelectionEvent>(object, selection->selectionStart(),
                                                                  selection->selectionEnd());
      copy->setCursorPosition(selection->cursorPosition());
      return copy;
    }
    case QAccessible::TextInserted: {
      const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
      return std::make_unique<QAccessibleTextInsertEvent>(object, inserted->changePosition(), inserted->textInserted());
    }
    case QAccessible::TextRemoved: {
      const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
      return std::make_unique<QAccessibleTextRemoveEvent>(object, removed->changePosition(), removed->textRemoved());
    }
    case QAccessible::TextUpdated: {
      const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
      return std::make_unique<QAccessibleTextUpdateEvent>(object, updated->changePosition(), updated->textRemoved(),
                                                          updated->textInserted());
    }
    default:
      return std::make_unique<QAccessibleTextCursorEvent>(
          object, static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
  }
}

// Whether `object` lies inside a muted widget.
bool isMuted(const QObject* object) {
  Route& way = route();
  if (way.muted.empty() || !object) return false;
  std::erase_if(way.muted, [](const QPointer<QObject>& muted) { return muted.isNull(); });
  for (const QObject* up = object->parent(); up; up = up->parent())
    if (std::find(way.muted.begin(), way.muted.end(), up) != way.muted.end()) return true;
  return false;
}

NimbraAccessibleText* nimbraTextOf(QAccessibleEvent* event) {
  QAccessibleInterface* accessible = event->accessibleInterface();
  if (!accessible || !accessible->isValid()) return nullptr;
  return dynamic_cast<NimbraAccessibleText*>(accessible->textInterface());
}

}  // namespace

void NimbraAccessibilityEvents::install() {
  static const bool installed = [] {
    route().below = QAccessible::installUpdateHandler(&NimbraAccessibilityEvents::update);
    return true;
  }();
  (void)installed;
}

NimbraAccessibilityEvents::Sink NimbraAccessibilityEvents::setSink(Sink sink) {
  Route& way = route();
  const Sink before = way.sink;
  way.sink = sink;
  // A new listener takes the focus as it is: no focus event of the control with the keyboard is
  // still to come.
  way.focused = QApplication::focusWidget();
  return before;
}

void NimbraAccessibilityEvents::mute(QObject* widget) {
  if (widget) route().muted.emplace_back(widget);
}

void NimbraAccessibilityEvents::unmute(QObject* widget) {
  auto& muted = route().muted;
  const auto found = std::find(muted.begin(), muted.end(), widget);
  if (found != muted.end()) muted.erase(found);
}

void NimbraAccessibilityEvents::update(QAccessibleEvent* event) {
  Route& way = route();
  QObject* object = event->object();
  const QAccessible::Event type = event->type();

  if (type == QAccessible::Focus) {
    way.focused = object;
    deliver(event);
    if (object) releaseWaiting(object);
    return;
  }
  if (isMuted(object)) return;

  std::unique_ptr<QAccessibleEvent> made;
  QAccessibleEvent* send = event;
  if (isTextEvent(type)) {
    if (NimbraAccessibleText* text = nimbraTextOf(event)) send = text->inCharacters(event, made);
    if (!send) return;
  }

  // A control that is not the focus (yet): the toolkit tells a control's focus once the control
  // has handled its focus-in, and a control given the keyboard by the program often had its text
  // set just before. What waits goes after the control's focus event, or at the end of the turn.
  if (isTextEvent(type) && object && object->isWidgetType() && object != way.focused) {
    way.waiting.push_back({object, copyOf(send)});
    if (!way.releaseQueued) {
      way.releaseQueued = true;
      QMetaObject::invokeMethod(
          qApp,
          [] {
            route().releaseQueued = false;
            releaseWaiting(nullptr);
          },
          Qt::QueuedConnection);
    }
    return;
  }
  deliver(send);
}

}  // namespace nimbra
