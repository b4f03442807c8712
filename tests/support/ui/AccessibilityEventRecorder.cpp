#include "tests/support/ui/AccessibilityEventRecorder.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QWidget>

#include "ui/kit/accessibility/NimbraAccessibility.h"

namespace nimbra::test {
namespace {

AccessibilityEventRecorder* current = nullptr;

// The toolkit asks the platform whether anyone listens before it sends anything; there is no
// public way to say yes.
void setPlatformAccessibilityActive(bool active) {
  if (QPlatformAccessibility* accessibility = QGuiApplicationPrivate::platformIntegration()->accessibility())
    accessibility->setActive(active);
}

// The value an object reports: its value interface's, else its value text (a picker's choice).
QVariant currentValue(QAccessibleInterface* accessible) {
  if (QAccessibleValueInterface* value = accessible->valueInterface()) return value->currentValue();
  const QString text = accessible->text(QAccessible::Value);
  return text.isEmpty() ? QVariant() : QVariant(text);
}

}  // namespace

PlatformAccessibilityOn::PlatformAccessibilityOn() { setPlatformAccessibilityActive(true); }

PlatformAccessibilityOn::~PlatformAccessibilityOn() { setPlatformAccessibilityActive(false); }

AccessibilityEventRecorder::AccessibilityEventRecorder() {
  Q_ASSERT(!current);
  current = this;
  previousSink_ = setNimbraAccessibilityEventSink(&AccessibilityEventRecorder::record);
  setPlatformAccessibilityActive(true);
}

AccessibilityEventRecorder::~AccessibilityEventRecorder() {
  setPlatformAccessibilityActive(false);
  setNimbraAccessibilityEventSink(previousSink_);
  current = nullptr;
}

void AccessibilityEventRecorder::record(QAccessibleEvent* event) {
  if (!current) return;
  Event recorded{event->type(), event->object(), {}, event->child(), QAccessible::NoRole, {}, {}, false, false, {}};
  if (event->object()) recorded.className = QString::fromLatin1(event->object()->metaObject()->className());
  if (QAccessibleInterface* accessible = event->accessibleInterface(); accessible && accessible->isValid()) {
    recorded.role = accessible->role();
    recorded.name = accessible->text(QAccessible::Name);
    recorded.description = accessible->text(QAccessible::Description);
    recorded.selected = accessible->state().selected;
    recorded.active = accessible->state().active;
    recorded.id = QAccessible::uniqueId(accessible);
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
  if (event->type() == QAccessible::TextInserted) {
    const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
    recorded.changePosition = inserted->changePosition();
    recorded.textInserted = inserted->textInserted();
  }
  if (event->type() == QAccessible::TextRemoved) {
    const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
    recorded.changePosition = removed->changePosition();
    recorded.textRemoved = removed->textRemoved();
  }
  if (event->type() == QAccessible::TextUpdated) {
    const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
    recorded.changePosition = updated->changePosition();
    recorded.textRemoved = updated->textRemoved();
    recorded.textInserted = updated->textInserted();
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

bool AccessibilityEventRecorder::reachesTheBus(const Event& event) {
  switch (event.type) {
    case QAccessible::ObjectCreated:
    case QAccessible::ObjectDestroyed:
    case QAccessible::ObjectShow:
    case QAccessible::ObjectHide:
    case QAccessible::ObjectReorder:
    case QAccessible::Focus:
    case QAccessible::Selection:
    case QAccessible::SelectionAdd:
    case QAccessible::SelectionRemove:
    case QAccessible::StateChanged:
    case QAccessible::NameChanged:
    case QAccessible::DescriptionChanged:
    case QAccessible::ValueChanged:
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
      return true;
    default:
      return false;
  }
}

std::vector<AccessibilityEventRecorder::Event> AccessibilityEventRecorder::busEvents() const {
  std::vector<Event> found;
  for (const Event& event : events_)
    if (reachesTheBus(event)) found.push_back(event);
  return found;
}

QStringList AccessibilityEventRecorder::busEventsAboutGoneObjects() const {
  QStringList gone;
  for (const Event& event : busEvents()) {
    // The toolkit's report of a destruction is the parent's news of a child gone.
    if (event.type == QAccessible::ObjectDestroyed || event.id == 0) continue;
    if (QAccessible::accessibleInterface(event.id)) continue;
    gone << QStringLiteral("%1 %2 \"%3\"").arg(int(event.type), 0, 16).arg(event.className, event.name);
  }
  return gone;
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

void AccessibilityEventRecorder::rememberTexts(const QWidget* root) {
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(const_cast<QWidget*>(root));
  for (QWidget* widget : widgets) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible || !accessible->isValid()) continue;
    remembered_[widget] = Texts{accessible->text(QAccessible::Name), accessible->text(QAccessible::Description),
                                currentValue(accessible)};
  }
}

QStringList AccessibilityEventRecorder::unchangedReports() const {
  std::map<const QObject*, Texts> said = remembered_;
  QStringList unchanged;
  for (const Event& event : events_) {
    // An event about a child (a table's cell) speaks for the child, not the object.
    if (!event.object || event.child >= 0) continue;
    const auto known = said.find(event.object.data());
    const bool wasKnown = known != said.end();
    Texts& texts = said[event.object.data()];
    auto report = [&](const char* what, const QString& text) {
      unchanged << QStringLiteral("%1: %2 (%3)").arg(QLatin1String(what), text, event.className);
    };
    switch (event.type) {
      case QAccessible::NameChanged:
        if (wasKnown && texts.name == event.name) report("name", event.name);
        break;
      case QAccessible::DescriptionChanged:
        if (wasKnown && texts.description == event.description) report("description", event.description);
        break;
      case QAccessible::ValueChanged:
        if (wasKnown && texts.value == event.value) report("value", event.value.toString());
        texts.value = event.value;
        break;
      default:
        break;
    }
    texts.name = event.name;
    texts.description = event.description;
  }
  return unchanged;
}

}  // namespace nimbra::test
