#include "ui/kit/accessibility/NimbraAtSpiFocus.h"

#include <optional>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace nimbra {
namespace {

constexpr auto kObjectPathPrefix = "/org/a11y/atspi/accessible/";
constexpr auto kRootPath = "/org/a11y/atspi/accessible/root";

struct Bus {
  std::optional<QDBusConnection> connection;
  // The object last told focused (0: none).
  QAccessible::Id told = 0;
};

Bus& bus() {
  static Bus bus;
  return bus;
}

QString pathOf(QAccessibleInterface* accessible) {
  if (accessible->role() == QAccessible::Application) return QLatin1String(kRootPath);
  return QLatin1String(kObjectPathPrefix) + QString::number(QAccessible::uniqueId(accessible));
}

// An object reference as the bus carries one: the connection's name and the object's path.
QVariant referenceTo(const QDBusConnection& connection, const QString& path) {
  QDBusArgument reference;
  reference.beginStructure();
  reference << connection.baseService() << QDBusObjectPath(path);
  reference.endStructure();
  return QVariant::fromValue(reference);
}

// As the bridge sends every event: kind, two details, the value, and the application.
bool sendSignal(const QDBusConnection& connection, const QString& path, const QString& interface, const QString& member,
                const QString& kind, int detail) {
  QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
  signal << kind << detail << 0 << QVariant::fromValue(QDBusVariant(referenceTo(connection, path)))
         << referenceTo(connection, QLatin1String(kRootPath));
  return connection.send(signal);
}

}  // namespace

void NimbraAtSpiFocus::sendOn(QDBusConnection connection) {
  Bus& way = bus();
  if (connection.isConnected()) {
    way.connection = connection;
  } else {
    way.connection.reset();
  }
  way.told = 0;
}

bool NimbraAtSpiFocus::send(QAccessibleEvent* event) {
  Bus& way = bus();
  if (!way.connection || !way.connection->isConnected() || event->type() != QAccessible::Focus) return false;
  QAccessibleInterface* focused = event->accessibleInterface();
  if (!focused || !focused->isValid()) return true;
  const QString objectEvents = QStringLiteral("org.a11y.atspi.Event.Object");
  const QAccessible::Id id = QAccessible::uniqueId(focused);
  // The object told before, while it lives: an id no interface holds any more is an object gone.
  if (way.told != 0 && way.told != id) {
    if (QAccessibleInterface* before = QAccessible::accessibleInterface(way.told); before && before->isValid())
      sendSignal(*way.connection, pathOf(before), objectEvents, QStringLiteral("StateChanged"), QStringLiteral("focused"), 0);
  }
  way.told = id;
  const QString path = pathOf(focused);
  sendSignal(*way.connection, path, objectEvents, QStringLiteral("StateChanged"), QStringLiteral("focused"), 1);
  sendSignal(*way.connection, path, QStringLiteral("org.a11y.atspi.Event.Focus"), QStringLiteral("Focus"), QString(), 0);
  return true;
}

}  // namespace nimbra
