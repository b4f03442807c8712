#include "ui/kit/NimbraAccessibilityEvents.h"

#include <memory>
#include <vector>

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessibleInterface>
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "ui/kit/NimbraAccessibleText.h"

namespace nimbra {
namespace {

struct Route {
  // What was on the way before the kit (nothing in the window: then the platform's bridge).
  QAccessible::UpdateHandler below = nullptr;
  NimbraAccessibilityEvents::Sink sink = nullptr;
  // What the last focus event was about.
  QPointer<QObject> focused;
  // A control's caret and selection events that wait for its focus event.
  QPointer<QObject> waitingFor;
  std::vector<std::unique_ptr<QAccessibleEvent>> waiting;
  bool releaseQueued = false;
};

Route& route() {
  static Route route;
  return route;
}

void deliver(QAccessibleEvent* event) {
  Route& way = route();
  if (way.sink) return way.sink(event);
  if (way.below) return way.below(event);
  // As the toolkit does without a handler. (Sending the event again through the toolkit would
  // have a table's interface follow a model change twice.)
  QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
  if (QPlatformAccessibility* platform = integration ? integration->accessibility() : nullptr)
    platform->notifyAccessibilityUpdate(event);
}

void releaseWaiting() {
  Route& way = route();
  std::vector<std::unique_ptr<QAccessibleEvent>> waiting = std::move(way.waiting);
  way.waiting.clear();
  const bool alive = !way.waitingFor.isNull();
  // No focus event came (the control took the keyboard before anyone listened): the control is
  // the focus all the same, and what it sends later need not wait.
  if (alive && QApplication::focusWidget() == way.waitingFor) way.focused = way.waitingFor;
  way.waitingFor = nullptr;
  if (!alive) return;
  for (const auto& event : waiting) deliver(event.get());
}

bool isCaretOrSelection(QAccessible::Event type) {
  return type == QAccessible::TextCaretMoved || type == QAccessible::TextSelectionChanged;
}

bool isTextEvent(QAccessible::Event type) {
  return isCaretOrSelection(type) || type == QAccessible::TextInserted || type == QAccessible::TextRemoved ||
         type == QAccessible::TextUpdated;
}

// A copy of a caret or selection event, kept while it waits.
std::unique_ptr<QAccessibleEvent> copyOf(QAccessibleEvent* event) {
  if (event->type() == QAccessible::TextCaretMoved) {
    const auto* caret = static_cast<QAccessibleTextCursorEvent*>(event);
    return std::make_unique<QAccessibleTextCursorEvent>(event->object(), caret->cursorPosition());
  }
  const auto* selection = static_cast<QAccessibleTextSelectionEvent*>(event);
  auto copy = std::make_unique<QAccessibleTextSelectionEvent>(event->object(), selection->selectionStart(),
                                                              selection->selectionEnd());
  copy->setCursorPosition(selection->cursorPosition());
  return copy;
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

void NimbraAccessibilityEvents::update(QAccessibleEvent* event) {
  Route& way = route();
  QObject* object = event->object();
  const QAccessible::Event type = event->type();

  if (!way.waiting.empty() || way.waitingFor) {
    if (type == QAccessible::Focus && object && object == way.waitingFor) {
      way.focused = object;
      deliver(event);
      releaseWaiting();
      return;
    }
    // Anything else goes after what waits, in the order it came.
    if (!(isCaretOrSelection(type) && object && object == way.waitingFor)) releaseWaiting();
  }

  if (type == QAccessible::Focus) {
    way.focused = object;
    deliver(event);
    return;
  }

  std::unique_ptr<QAccessibleEvent> made;
  QAccessibleEvent* send = event;
  if (isTextEvent(type)) {
    if (NimbraAccessibleText* text = nimbraTextOf(event)) send = text->inCharacters(event, made);
    if (!send) return;
  }

  // The control has the keyboard, and its focus event is still to come (the toolkit sends it once
  // the control has handled its focus-in).
  if (isCaretOrSelection(type) && object && object->isWidgetType() && object == QApplication::focusWidget() &&
      object != way.focused) {
    way.waitingFor = object;
    way.waiting.push_back(copyOf(send));
    if (!way.releaseQueued) {
      way.releaseQueued = true;
      QMetaObject::invokeMethod(
          qApp,
          [] {
            route().releaseQueued = false;
            releaseWaiting();
          },
          Qt::QueuedConnection);
    }
    return;
  }
  deliver(send);
}

}  // namespace nimbra
