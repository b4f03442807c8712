#include "ui/kit/accessibility/NimbraAccessibilityEvents.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAbstractItemView>
#include <QAccessibleInterface>
#include <QApplication>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraAccessibleSettling.h"
#include "ui/kit/accessibility/NimbraAccessibleText.h"
#include "ui/kit/accessibility/NimbraAtSpiFocus.h"
#include "ui/kit/accessibility/NimbraAtSpiNameChange.h"
#include "ui/kit/accessibility/NimbraQuietPart.h"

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
  // Widgets shown for the first time this turn whose showing is still to be told, in order; a
  // widget above one of them shown in the same turn tells of it instead.
  std::vector<QPointer<QWidget>> firstShows;
  bool firstShowsQueued = false;
  // The tops of the parts leaving the window as one.
  std::vector<QWidget*> leaving;
  // Widgets inside quiet parts whose events were held back, each once.
  std::vector<QPointer<QWidget>> quietChanges;
  // The application is quitting: every window goes with it.
  bool quitting = false;
  // Windows whose activation or deactivation is still to be told, in order.
  std::vector<QPointer<QObject>> activations;
  // Parts marked going (setGoing) not yet deleted.
  int going = 0;
};

Route& route() {
  static Route route;
  return route;
}

// Hands the event on, as it is, to what comes after the kit.
void handOn(QAccessibleEvent* event) {
  Route& way = route();
  if (way.sink) return way.sink(event);
  if (way.below) return way.below(event);
  // A name goes with its text (the bridge's own event carries none a screen reader can speak).
  if (NimbraAtSpiNameChange::send(event)) return;
  // A focus change says nothing of an object gone.
  if (NimbraAtSpiFocus::send(event)) return;
  // As the toolkit does without a handler. (Sending the event again through the toolkit would
  // have a table's interface follow a model change twice.)
  QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
  if (QPlatformAccessibility* platform = integration ? integration->accessibility() : nullptr)
    platform->notifyAccessibilityUpdate(event);
}

constexpr const char* kGoingProperty = "nimbraAccessibleGoing";
// A going part whose hiding was told on the bus (setGoing).
constexpr const char* kToldHiddenProperty = "nimbraAccessibleToldHidden";

// Inside a part on its way out of the window (NimbraAccessibilityEvents::setGoing), or that part.
bool isGoing(const QWidget& widget) {
  for (const QWidget* part = &widget; part; part = part->parentWidget())
    if (part->property(kGoingProperty).isValid()) return true;
  return false;
}

bool isGoneOrGoing(const QObject* object) {
  return !object || (object->isWidgetType() && isGoing(*static_cast<const QWidget*>(object)));
}

// Tells the first showings that wait, in order, of the widgets still shown.
void tellFirstShows() {
  Route& way = route();
  if (way.firstShows.empty()) return;
  const std::vector<QPointer<QWidget>> shown = std::move(way.firstShows);
  way.firstShows.clear();
  for (const QPointer<QWidget>& widget : shown) {
    if (isGoneOrGoing(widget.data()) || !widget->isVisible()) continue;
    QAccessibleEvent event(widget.data(), QAccessible::ObjectShow);
    handOn(&event);
  }
}

// Everything goes out after the showings told before it.
void deliver(QAccessibleEvent* event) {
  tellFirstShows();
  handOn(event);
}

// Sends what waits for `object` (for every control when null), in order.
void releaseWaiting(const QObject* object) {
  Route& way = route();
  std::vector<Waiting> released;
  std::vector<Waiting> kept;
  for (Waiting& waiting : way.waiting) (!object || waiting.object == object ? released : kept).push_back(std::move(waiting));
  way.waiting = std::move(kept);
  for (const Waiting& waiting : released) {
    if (isGoneOrGoing(waiting.object.data())) continue;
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

// A widget's own part of an item view's scroll area: the viewport or a scroll bar's holder (children
// of the view other than its headers), or a scroll bar in such a holder.
bool isItemViewPart(const QWidget& widget) {
  const QWidget* parent = widget.parentWidget();
  if (parent && qobject_cast<const QScrollBar*>(&widget) && !qobject_cast<const QAbstractItemView*>(parent))
    parent = parent->parentWidget();
  return parent && qobject_cast<const QAbstractItemView*>(parent) && !qobject_cast<const QHeaderView*>(&widget);
}

// The toolkit creates a widget's native side the first time the widget is shown.
bool hasNeverBeenOnScreen(const QWidget& widget) {
  return !widget.testAttribute(Qt::WA_WState_Created) && !widget.isVisible();
}

bool isInsideLeavingPart(const QWidget& widget) {
  for (const QWidget* top : route().leaving)
    if (top != &widget && top->isAncestorOf(&widget)) return true;
  return false;
}

// Whether an event about `widget` is told at all (see the header).
bool isTold(const QWidget& widget, QAccessible::Event type) {
  if (isItemViewPart(widget) || isInsideLeavingPart(widget) || isGoing(widget)) return false;
  // A showing reported of a widget that is not shown is the window's own announcement (and the
  // notification that announces keeps every name it is given: a screen reader reads the name the
  // showing announces, and a name it kept would be read in its place).
  if (type == QAccessible::Focus || type == QAccessible::ObjectShow) return true;
  if (nimbraAccessibleRole(&widget) == QAccessible::Notification) return true;
  return !hasNeverBeenOnScreen(widget);
}

constexpr const char* kShownBeforeProperty = "nimbraAccessibleShownBefore";

// The widgets below `widget` that wait for their first showing to be told are told of by its own.
void foldWaitingShowsInto(const QWidget* widget) {
  std::erase_if(route().firstShows, [widget](const QPointer<QWidget>& waiting) {
    return !waiting || widget->isAncestorOf(waiting.data());
  });
}

// Takes a widget's first showing into the turn's waiting showings, unless a widget above it waits.
void holdFirstShow(QWidget* widget) {
  Route& way = route();
  const bool above = std::any_of(way.firstShows.begin(), way.firstShows.end(), [widget](const QPointer<QWidget>& waiting) {
    return waiting && waiting->isAncestorOf(widget);
  });
  if (!above) way.firstShows.emplace_back(widget);
  if (way.firstShowsQueued) return;
  way.firstShowsQueued = true;
  QMetaObject::invokeMethod(
      qApp,
      [] {
        route().firstShowsQueued = false;
        tellFirstShows();
      },
      Qt::QueuedConnection);
}

// Whether a first showing still to be told is of `widget` or of a widget above it: that showing
// carries what the widget is described as by the time it is told.
bool waitsForFirstShow(const QWidget& widget) {
  return std::any_of(route().firstShows.begin(), route().firstShows.end(), [&widget](const QPointer<QWidget>& waiting) {
    return waiting && (waiting.data() == &widget || waiting->isAncestorOf(&widget));
  });
}

constexpr const char* kToldActiveProperty = "nimbraAccessibleToldActive";

// Whether the window is active as a screen reader reads it, as the bridge tells it.
bool readsActive(QObject* window) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window);
  return accessible && accessible->isValid() && accessible->state().active;
}

// Tells each window whose activation waits as it is now, active or not, once, and only when that
// differs from what was told of it last. The toolkit reports a window's activation whenever the
// window system moves the keyboard between the application's windows, a popup's included: while
// a popup has the keyboard the window it opened from is still the active one, and a screen
// reader told of its activation again announces the window anew. A popup is read as a part of the
// window it opened from (a child of its opener there), never as a window activated of its own.
void tellActivations() {
  std::vector<QPointer<QObject>> windows = std::move(route().activations);
  route().activations.clear();
  QAccessible::State active;
  active.active = true;
  for (const QPointer<QObject>& window : windows) {
    if (!window || route().quitting) continue;
    if (window->isWidgetType() && static_cast<QWidget*>(window.data())->windowType() == Qt::Popup) continue;
    const bool now = readsActive(window.data());
    const QVariant told = window->property(kToldActiveProperty);
    if (told.isValid() && told.toBool() == now) continue;
    window->setProperty(kToldActiveProperty, now);
    QAccessibleStateChangeEvent event(window.data(), active);
    deliver(&event);
  }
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
    // What the windows report as they close and are deleted on the way out is about objects
    // about to be gone.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { route().quitting = true; });
    return true;
  }();
  (void)installed;
}

NimbraAccessibilityEvents::Sink NimbraAccessibilityEvents::setSink(Sink sink) {
  // What waits was sent before the new listener came.
  tellFirstShows();
  Route& way = route();
  const Sink before = way.sink;
  way.sink = sink;
  // A new listener takes the focus as it is: no focus event of the control with the keyboard is
  // still to come.
  way.focused = QApplication::focusWidget();
  return before;
}

void NimbraAccessibilityEvents::beginLeaving(QWidget* top) { route().leaving.push_back(top); }

void NimbraAccessibilityEvents::endLeaving(QWidget* top) { std::erase(route().leaving, top); }

void NimbraAccessibilityEvents::setGoing(QWidget* part) {
  // A screen reader keeps what it was told of as showing, labels and all, until it is told
  // otherwise, and reads it again when it introduces the area around it or reviews the window:
  // the part's own hiding, later, is not told. Told once, now, while the part is still there to
  // be asked about: a part a screen reader may still hold stays a while (deleteNimbraPartLater),
  // and one deleted at the end of the turn is no longer there to be found. A part inside one told
  // already went with it.
  const bool tellHidden = QAccessible::isActive() && !route().quitting && part->isVisible() &&
                          isTold(*part, QAccessible::ObjectHide) && NimbraAtSpiFocus::mayStillHold(part);
  if (!part->property(kGoingProperty).isValid()) {
    part->setProperty(kGoingProperty, true);
    ++route().going;
    QObject::connect(part, &QObject::destroyed, qApp, [] { --route().going; });
  }
  if (!tellHidden) return;
  part->setProperty(kToldHiddenProperty, true);
  QAccessibleEvent hidden(part, QAccessible::ObjectHide);
  deliver(&hidden);
}

bool NimbraAccessibilityEvents::wasToldHidden(const QWidget* part) {
  return part && part->property(kToldHiddenProperty).isValid();
}

bool NimbraAccessibilityEvents::isPartGoing(const QWidget* widget) {
  return route().going > 0 && widget && isGoing(*widget);
}

bool NimbraAccessibilityEvents::anyGoing() { return route().going > 0; }

void NimbraAccessibilityEvents::renewQuietChanges(QWidget* part) {
  Route& way = route();
  std::vector<QPointer<QWidget>> changed;
  std::erase_if(way.quietChanges, [&](const QPointer<QWidget>& widget) {
    if (widget && widget != part && !part->isAncestorOf(widget)) return false;
    changed.push_back(widget);
    return true;
  });
  if (!QAccessible::isActive()) return;
  const auto renew = [&way](QWidget* widget) {
    if (widget == way.focused.data()) return;
    if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget))
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(accessible));
  };
  for (const QPointer<QWidget>& widget : changed) {
    if (!widget || isGoing(*widget)) continue;
    renew(widget);
    for (QWidget* inside : widget->findChildren<QWidget*>()) renew(inside);
  }
}

void NimbraAccessibilityEvents::update(QAccessibleEvent* event) {
  Route& way = route();
  if (way.quitting) return;
  QObject* object = event->object();
  const QAccessible::Event type = event->type();

  if (object && object->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(object);
    if (!isTold(*widget, type)) return;
    if (isNimbraPartQuiet(widget) && (type == QAccessible::Focus || object != way.focused.data())) {
      // The focus itself changes nothing a screen reader knows of the widget.
      if (type != QAccessible::Focus &&
          std::find(way.quietChanges.begin(), way.quietChanges.end(), widget) == way.quietChanges.end())
        way.quietChanges.emplace_back(widget);
      return;
    }
    if (NimbraAccessibleSettling::holds(event)) return;
    // The toolkit reports a widget shown only as it comes into view; one reported shown while out
    // of sight is an announcement, told at once.
    if (type == QAccessible::ObjectShow && event->child() < 0 && widget->isVisible()) {
      foldWaitingShowsInto(widget);
      if (!widget->property(kShownBeforeProperty).isValid()) {
        widget->setProperty(kShownBeforeProperty, true);
        holdFirstShow(widget);
        return;
      }
    }
    // Described in the turn it first shows (a chart given its first values as it comes into view),
    // a widget would be heard twice saying the same. (A name given then is still told: a control
    // relabelled is heard by its name change.)
    if (type == QAccessible::DescriptionChanged && waitsForFirstShow(*widget)) return;
  }

  // The bridge tells a window activated or deactivated as it finds the window when told. The
  // toolkit reports the change as the window gains or loses the keyboard, before the application
  // counts it active: a window given the keyboard back after a dialog closed was told
  // deactivated, and a screen reader kept it for inactive. Told once the turn is over, as it is.
  if (type == QAccessible::StateChanged && static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().active &&
      object) {
    if (way.activations.empty()) QMetaObject::invokeMethod(qApp, [] { tellActivations(); }, Qt::QueuedConnection);
    if (std::find(way.activations.begin(), way.activations.end(), object) == way.activations.end())
      way.activations.emplace_back(object);
    return;
  }

  if (type == QAccessible::Focus) {
    way.focused = object;
    deliver(event);
    if (object) releaseWaiting(object);
    return;
  }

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
