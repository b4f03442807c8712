#include "ui/kit/accessibility/NimbraAtSpiFocus.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QPointer>
#include <QWidget>

namespace nimbra {
namespace {

constexpr auto kObjectPathPrefix = "/org/a11y/atspi/accessible/";
constexpr auto kRootPath = "/org/a11y/atspi/accessible/root";

using Clock = std::chrono::steady_clock;

struct Bus {
  std::optional<QDBusConnection> connection;
  // The object last told focused (0: none).
  QAccessible::Id told = 0;
  // The objects the keyboard was told to leave, and when, for as long as a screen reader may not
  // have caught up.
  std::vector<std::pair<QPointer<QObject>, Clock::time_point>> left;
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

// As the bridge sends every event: kind, two details, the value (an object: the event's own, unless
// given), and the application.
bool sendSignal(const QDBusConnection& connection, const QString& path, const QString& interface, const QString& member,
                const QString& kind, int detail, const QString& valuePath = QString()) {
  QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
  signal << kind << detail << 0
         << QVariant::fromValue(QDBusVariant(referenceTo(connection, valuePath.isEmpty() ? path : valuePath)))
         << referenceTo(connection, QLatin1String(kRootPath));
  return connection.send(signal);
}

// Takes note that the keyboard was told to leave the object told last.
void noteLeft(Bus& way) {
  if (way.told == 0) return;
  QAccessibleInterface* told = QAccessible::accessibleInterface(way.told);
  if (!told || !told->isValid() || !told->object()) return;
  const Clock::time_point now = Clock::now();
  std::erase_if(way.left, [now](const auto& entry) { return !entry.first || now - entry.second > kNimbraScreenReaderCatchUp; });
  way.left.emplace_back(told->object(), now);
}

bool holds(const QWidget* part, const QObject* object) {
  if (!object || !object->isWidgetType()) return false;
  for (auto* widget = static_cast<const QWidget*>(object); widget; widget = widget->parentWidget())
    if (widget == part) return true;
  return false;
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
  way.left.clear();
}

bool NimbraAtSpiFocus::send(QAccessibleEvent* event) {
  Bus& way = bus();
  if (!way.connection || !way.connection->isConnected() || event->type() != QAccessible::Focus) return false;
  QAccessibleInterface* focused = event->accessibleInterface();
  if (!focused || !focused->isValid()) return true;
  const QString objectEvents = QStringLiteral("org.a11y.atspi.Event.Object");
  const QAccessible::Id id = QAccessible::uniqueId(focused);
  // Told again: the screen reader is first moved to the object around the control, which stands
  // while the control does. (A focus of that object just before the control's would be dropped by
  // a screen reader that reads both at once, as one overtaken by the next; a change of the
  // control's active descendant is an event of another kind, which a screen reader follows to the
  // object it names when the control has the keyboard.)
  if (dynamic_cast<NimbraFocusToldAgainEvent*>(event) && way.told == id) {
    if (QAccessibleInterface* around = focused->parent(); around && around->isValid())
      sendSignal(*way.connection, pathOf(focused), objectEvents, QStringLiteral("ActiveDescendantChanged"), QString(), 0,
                 pathOf(around));
  }
  // The object told before, while it lives: an id no interface holds any more is an object gone.
  if (way.told != 0 && way.told != id) {
    if (QAccessibleInterface* before = QAccessible::accessibleInterface(way.told); before && before->isValid())
      sendSignal(*way.connection, pathOf(before), objectEvents, QStringLiteral("StateChanged"), QStringLiteral("focused"), 0);
    noteLeft(way);
  }
  way.told = id;
  const QString path = pathOf(focused);
  sendSignal(*way.connection, path, objectEvents, QStringLiteral("StateChanged"), QStringLiteral("focused"), 1);
  sendSignal(*way.connection, path, QStringLiteral("org.a11y.atspi.Event.Focus"), QStringLiteral("Focus"), QString(), 0);
  return true;
}

bool NimbraAtSpiFocus::mayStillHold(const QWidget* part) {
  const Bus& way = bus();
  if (!part || !way.connection || !way.connection->isConnected()) return false;
  if (way.told != 0) {
    if (QAccessibleInterface* told = QAccessible::accessibleInterface(way.told); told && told->isValid() &&
                                                                             holds(part, told->object()))
      return true;
  }
  const Clock::time_point now = Clock::now();
  return std::any_of(way.left.begin(), way.left.end(), [&](const auto& entry) {
    return now - entry.second <= kNimbraScreenReaderCatchUp && holds(part, entry.first.data());
  });
}

}  // namespace nimbra
