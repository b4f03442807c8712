#include "ui/kit/accessibility/NimbraAtSpiNameChange.h"

#include <optional>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace nimbra {
namespace {

// Where the bridge serves the window's objects, and the application itself.
constexpr auto kObjectPathPrefix = "/org/a11y/atspi/accessible/";
constexpr auto kRootPath = "/org/a11y/atspi/accessible/root";

std::optional<QDBusConnection>& connectionInUse() {
  static std::optional<QDBusConnection> connection;
  return connection;
}

}  // namespace

void NimbraAtSpiNameChange::sendOn(QDBusConnection connection) {
  if (connection.isConnected()) {
    connectionInUse() = connection;
  } else {
    connectionInUse().reset();
  }
}

bool NimbraAtSpiNameChange::send(QAccessibleEvent* event) {
  const auto& connection = connectionInUse();
  if (!connection || !connection->isConnected() || event->type() != QAccessible::NameChanged) return false;
  QAccessibleInterface* accessible = event->accessibleInterface();
  // The application's own name is the bridge's to tell; so is an item's of a list or table,
  // which lives under its view.
  if (!accessible || !accessible->isValid() || accessible->role() == QAccessible::Application || event->child() >= 0)
    return false;
  const QString path = QLatin1String(kObjectPathPrefix) + QString::number(QAccessible::uniqueId(accessible));
  QDBusMessage signal =
      QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("PropertyChange"));
  // As the bridge sends every event: kind, two details, the value, and the application (an object
  // reference: its connection's name and its root's path).
  QDBusArgument application;
  application.beginStructure();
  application << connection->baseService() << QDBusObjectPath(QLatin1String(kRootPath));
  application.endStructure();
  signal << QStringLiteral("accessible-name") << 0 << 0
         << QVariant::fromValue(QDBusVariant(accessible->text(QAccessible::Name)))
         << QVariant::fromValue(application);
  return connection->send(signal);
}

}  // namespace nimbra
