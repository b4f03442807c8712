#pragma once

#include <vector>

#include <QAccessible>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace nimbra::test {

// What assistive technology is told while the log lives: every accessibility event the
// application sends, in order, as a screen reader would receive it. The offscreen platform has
// accessibility off, so widgets send nothing; the log switches it on for its lifetime and off
// again after. One log at a time.
class AccessibleEventLog {
 public:
  struct Entry {
    QAccessible::Event type;
    QPointer<QObject> object;
    // Read when the event was sent: the object may have changed or gone since.
    QString name;
    QString className;
    int child = -1;
  };

  AccessibleEventLog();
  ~AccessibleEventLog();
  AccessibleEventLog(const AccessibleEventLog&) = delete;
  AccessibleEventLog& operator=(const AccessibleEventLog&) = delete;

  void clear() { entries_.clear(); }
  const std::vector<Entry>& entries() const { return entries_; }
  // The focus events only, in order.
  std::vector<Entry> focusEvents() const;
  // Each focus event as "name (class)", for messages.
  QStringList focusNames() const;

 private:
  static void record(QAccessibleEvent* event);

  std::vector<Entry> entries_;
};

}  // namespace nimbra::test
