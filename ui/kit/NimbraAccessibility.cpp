#include "ui/kit/NimbraAccessibility.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace nimbra {
namespace {

constexpr const char* kRoleProperty = "nimbraAccessibleRole";

QAccessibleInterface* nimbraAccessibleFactory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  const QVariant role = widget->property(kRoleProperty);
  if (!role.isValid()) return nullptr;
  return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
}

}  // namespace

void setNimbraAccessible(QWidget* widget, QAccessible::Role role, const QString& name, const QString& description) {
  static const bool installed = [] {
    QAccessible::installFactory(&nimbraAccessibleFactory);
    return true;
  }();
  (void)installed;
  widget->setProperty(kRoleProperty, static_cast<int>(role));
  widget->setAccessibleName(name);
  if (!description.isEmpty()) widget->setAccessibleDescription(description);
}

}  // namespace nimbra
