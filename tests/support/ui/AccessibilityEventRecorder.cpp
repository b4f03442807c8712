#include "tests/support/ui/AccessibilityEventRecorder.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace nimbra::test {
namespace {

AccessibilityEventRecorder* current = nullptr;

// The toolkit asks the platform whether anyone listens before it sends anything; there is no
// public way to say yes.
void setPlatformAccessibilityActive(bool active) {
  if (QPlatformAccessibility* accessibility = QGuiApplicationPrivate::platformIntegration()->accessibility())
    accessibility->setActive(active);
}

}  // namespace

AccessibilityEventRecorder::AccessibilityEventRecorder() {
  Q_ASSERT(!current);
  current = this;
  previousHandler_ = QAccessible::installUpdateHandler(&AccessibilityEventRecorder::record);
  setPlatformAccessibilityActive(true);
}

AccessibilityEventRecorder::~AccessibilityEventRecorder() {
  setPlatformAccessibilityActive(false);
  QAccessible::installUpdateHandler(previousHandler_);
  current = nullptr;
}

void AccessibilityEventRecorder::record(QAccessibleEvent* event) {
  if (!current) return;
  Event recorded{event->type(), event->object(), {}, event->child(), QAccessible::NoRole, {}, {}, false, {}};
  if (event->object()) recorded.className = QString::fromLatin1(event->object()->metaObject()->className());
  if (QAccessibleInterface* accessible = event->accessibleInterface(); accessible && accessible->isValid()) {
    recorded.role = accessible->role();
    recorded.name = accessible->text(QAccessible::Name);
    recorded.description = accessible->text(QAccessible::Description);
    recorded.selected = accessible->state().selected;
  }
  if (event->type() == QAccessible::ValueChanged)
    recorded.value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
  if (event->type() == QAccessible::TextCaretMoved || event->type() == QAccessible::TextSelectionChanged)
    recorded.cursorPosition = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
  if (event->type() == QAccessible::TextSelectionChanged) {
    const auto* selection = static_cast<QAccessibleTextSelectionEvent*>(event);
    recorded.selectionStart = selection->selectionStart();
    recorded.selectionEnd = selection->selectionEnd();
  }
  current->events_.push_back(std::move(recorded));
}

std::vector<AccessibilityEventRecorder::Event> AccessibilityEventRecorder::eventsOf(QAccessible::Event type,
                                                                                  const QObject* object) const {
  std::vector<Event> found;
  for (const Event& event : events_)
    if (event.type == type && event.object == object) found.push_back(event);
  return found;
}

std::vector<AccessibilityEventRecorder::Event> AccessibilityEventRecorder::focusEvents() const {
  std::vector<Event> found;
  for (const Event& event : events_)
    if (event.type == QAccessible::Focus) found.push_back(event);
  return found;
}

QStringList AccessibilityEventRecorder::focusNames() const {
  QStringList names;
  for (const Event& event : focusEvents()) names << QStringLiteral("%1 (%2)").arg(event.name, event.className);
  return names;
}

QStringList AccessibilityEventRecorder::announcements() const {
  QStringList texts;
  for (const Event& event : events_)
    if (event.type == QAccessible::ObjectShow && event.role == QAccessible::Notification) texts << event.name;
  return texts;
}

}  // namespace nimbra::test
