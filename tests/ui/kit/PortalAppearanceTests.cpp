// A stand-in for the desktop portal's settings interface on the test's own session bus: the
// window asks it for the colour scheme and follows its change signal.
#include <gtest/gtest.h>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>

#include "ui/kit/NimbraAppearance.h"

namespace nimbra {
namespace {

class FakePortalSettings : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  unsigned scheme = 1;

 public slots:
  // Older portals answer with the value wrapped in one more variant; so does this one.
  QDBusVariant Read(const QString& group, const QString& key) {
    if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
      return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    return QDBusVariant(QVariant());
  }
};

TEST(DesktopAppearance, FollowsThePortalsColorScheme) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
  // The portal has a connection of its own, as the real one is another process.
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
  ASSERT_TRUE(bus.isConnected());
  FakePortalSettings portal;
  ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                 QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

  auto& appearance = NimbraAppearance::instance();
  appearance.install();
  EXPECT_TRUE(QTest::qWaitFor([&] { return appearance.isDark(); }, 5000));

  QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                    QStringLiteral("org.freedesktop.portal.Settings"),
                                                    QStringLiteral("SettingChanged"));
  changed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
          << QVariant::fromValue(QDBusVariant(2u));
  // Sent until it arrives: the window learns who owns the portal's name asynchronously, and a
  // signal from an owner it does not know yet is dropped.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        bus.send(changed);
        QTest::qWait(50);
        return !appearance.isDark();
      },
      5000));
  bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

}  // namespace
}  // namespace nimbra

#include "PortalAppearanceTests.moc"
