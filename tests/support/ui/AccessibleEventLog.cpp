#include "tests/support/ui/AccessibleEventLog.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace nimbra::test {
namespace {

AccessibleEventLog* activeLog = nullptr;

QPlatformAccessibility* platformAccessibility() {
  QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
  return integration ? integration->accessibility() : nullptr;
}

}  // namespace

AccessibleEventLog::AccessibleEventLog() {
  activeLog = this;
  QAccessible::installUpdateHandler(&AccessibleEventLog::record);
  if (QPlatformAccessibility* accessibility = platformAccessibility()) accessibility->setActive(true);
}

AccessibleEventLog::~AccessibleEventLog() {
  if (QPlatformAccessibility* accessibility = platformAccessibility()) accessibility->setActive(false);
  QAccessible::installUpdateHandler(nullptr);
  activeLog = nullptr;
}

void AccessibleEventLog::record(QAccessibleEvent* event) {
  if (!activeLog) return;
  Entry entry{event->type(), event->object(), QString(), QString(), event->child()};
  if (QAccessibleInterface* accessible = event->accessibleInterface()) entry.name = accessible->text(QAccessible::Name);
  if (event->object()) entry.className = QString::fromLatin1(event->object()->metaObject()->className());
  activeLog->entries_.push_back(std::move(entry));
}

std::vector<AccessibleEventLog::Entry> AccessibleEventLog::focusEvents() const {
  std::vector<Entry> focus;
  for (const Entry& entry : entries_)
    if (entry.type == QAccessible::Focus) focus.push_back(entry);
  return focus;
}

QStringList AccessibleEventLog::focusNames() const {
  QStringList names;
  for (const Entry& entry : focusEvents()) names << QStringLiteral("%1 (%2)").arg(entry.name, entry.className);
  return names;
}

}  // namespace nimbra::test
