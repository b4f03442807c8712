#pragma once

#include <map>
#include <vector>

#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

namespace nimbra::test {

// The platform's accessibility switched on while it lives, as when a screen reader listens, with
// the events going their usual way (offscreen, the toolkit sends nothing while nothing listens).
class PlatformAccessibilityOn {
 public:
  PlatformAccessibilityOn();
  ~PlatformAccessibilityOn();
  PlatformAccessibilityOn(const PlatformAccessibilityOn&) = delete;
  PlatformAccessibilityOn& operator=(const PlatformAccessibilityOn&) = delete;
};

// Everything the window sends to assistive technology while a recorder lives, read as it was
// when sent. The platform's accessibility is switched on for that time (offscreen, nothing
// listens, and the toolkit sends nothing while nothing does) and the events go to the recorder
// instead of the platform, as the kit hands them on (setNimbraAccessibilityEventSink): in its
// order and counting characters. One recorder at a time.
class AccessibilityEventRecorder {
 public:
  struct Event {
    QAccessible::Event type;
    QPointer<QObject> object;
    QString className;  // of the object, for messages
    int child = -1;     // the event's child index (a cell of a table), -1 for the object itself
    QAccessible::Role role;
    QString name;
    QString description;
    bool selected = false;
    bool active = false;  // a window's state as the event is told, of which the bus tells its activation
    QVariant value;  // of a value change
    int cursorPosition = -1;  // of a caret move or a selection change
    int selectionStart = -1, selectionEnd = -1;  // of a selection change
    int changePosition = -1;  // of a text inserted, removed or replaced
    QString textInserted{};   // of the same
    QString textRemoved{};
    // The accessible object the event was about, as the bus names it (0: none).
    QAccessible::Id id = 0;
  };

  AccessibilityEventRecorder();
  ~AccessibilityEventRecorder();
  AccessibilityEventRecorder(const AccessibilityEventRecorder&) = delete;
  AccessibilityEventRecorder& operator=(const AccessibilityEventRecorder&) = delete;

  const std::vector<Event>& events() const { return events_; }
  // Whether the desktop's bus carries the event to a screen reader at all: the toolkit's bridge
  // drops the rest (a table's model change, a move, scrolling), which cost a listener nothing.
  static bool reachesTheBus(const Event& event);
  // The events that reach the bus, in order.
  std::vector<Event> busEvents() const;
  // The events of one type about one object, in order.
  std::vector<Event> eventsOf(QAccessible::Event type, const QObject* object) const;
  // Each event that reached the bus about an object gone by now, as "type class "name"", for
  // messages: a screen reader reads an event some time after it was sent, by asking the object it
  // is about, and finds nothing there ("Event is from potentially-defunct source").
  QStringList busEventsAboutGoneObjects() const;
  // The focus events, in order.
  std::vector<Event> focusEvents() const;
  // Each focus event as "name (class)", for messages.
  QStringList focusNames() const;
  // What was announced: the name of every notification reported shown, in order.
  QStringList announcements() const;
  // Takes note of what every widget under `root` says now (name, description, value), so that
  // unchangedReports can tell a report of a change from a repetition.
  void rememberTexts(const QWidget* root);
  // Each name, description or value change sent while the object already said that, as
  // "what: text (class)", for messages: compared with the object's previous event, else with
  // what rememberTexts found.
  QStringList unchangedReports() const;
  void clear() { events_.clear(); }

 private:
  static void record(QAccessibleEvent* event);

  struct Texts {
    QString name, description;
    QVariant value;
  };

  std::vector<Event> events_;
  std::map<const QObject*, Texts> remembered_;
  void (*previousSink_)(QAccessibleEvent*) = nullptr;
};

}  // namespace nimbra::test
