#pragma once

#include <vector>

#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace nimbra::test {

// Everything the window sends to assistive technology while a recorder lives, read as it was
// when sent. The platform's accessibility is switched on for that time (offscreen, nothing
// listens, and the toolkit sends nothing while nothing does) and the events go to the recorder
// instead of the platform. One recorder at a time.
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
    QVariant value;  // of a value change
    int cursorPosition = -1;  // of a caret move or a selection change
    int selectionStart = -1, selectionEnd = -1;  // of a selection change
  };

  AccessibilityEventRecorder();
  ~AccessibilityEventRecorder();
  AccessibilityEventRecorder(const AccessibilityEventRecorder&) = delete;
  AccessibilityEventRecorder& operator=(const AccessibilityEventRecorder&) = delete;

  const std::vector<Event>& events() const { return events_; }
  // The events of one type about one object, in order.
  std::vector<Event> eventsOf(QAccessible::Event type, const QObject* object) const;
  // The focus events, in order.
  std::vector<Event> focusEvents() const;
  // Each focus event as "name (class)", for messages.
  QStringList focusNames() const;
  // What was announced: the name of every notification reported shown, in order.
  QStringList announcements() const;
  void clear() { events_.clear(); }

 private:
  static void record(QAccessibleEvent* event);

  std::vector<Event> events_;
  QAccessible::UpdateHandler previousHandler_;
};

}  // namespace nimbra::test
