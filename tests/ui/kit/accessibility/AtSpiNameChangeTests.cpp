// What a screen reader is given on the desktop's bus when a control is relabelled: the kit tells
// the new name with its text, which a screen reader speaks for the control the keyboard is on
// (the toolkit's bridge gives a reference to the object instead, which it cannot speak). A private
// peer-to-peer bus carries the events, as the accessibility bus does.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLabel>
#include <QTest>

#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "tests/support/ui/PeerDBusConnection.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraAtSpiNameChange.h"

namespace nimbra {
namespace {

const QString kObjectPathPrefix = QStringLiteral("/org/a11y/atspi/accessible/");

// What arrives on the listening end: each name change as "path: name", the name as the bus
// carries it (a text, or what else it is).
class NameChangeListener : public QObject {
  Q_OBJECT

 public:
  QStringList heard;

 public slots:
  void propertyChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 4 || arguments[0].toString() != u"accessible-name") return;
    const QVariant value = qvariant_cast<QDBusVariant>(arguments[3]).variant();
    const QString name = value.metaType() == QMetaType::fromType<QString>() ? value.toString()
                                                                           : QStringLiteral("(not a text)");
    heard << message.path() + QStringLiteral(": ") + name;
  }
};

QString pathOf(QWidget* widget) {
  return kObjectPathPrefix + QString::number(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(widget)));
}

class AtSpiNameChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installNimbraAccessibility();
    peer.emplace(QStringLiteral("nimbra-names-client"));
    ASSERT_TRUE(peer->isConnected()) << peer->error().toStdString();
    ASSERT_TRUE(peer->client().connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                                QStringLiteral("PropertyChange"), &listener, SLOT(propertyChanged(QDBusMessage))));
    NimbraAtSpiNameChange::sendOn(peer->served());
  }
  void TearDown() override {
    NimbraAtSpiNameChange::sendOn(QDBusConnection(QStringLiteral("nimbra-no-connection")));
    peer.reset();
  }

  std::optional<testing::PeerDBusConnection> peer;
  NameChangeListener listener;
};

// The window's relabelled controls, each told once with its new name as text: the buttons whose
// label changes with what they do (install / reinstall, start / stop, checking), a symbol button
// named by its label, a painted control named by the page, a text.
TEST_F(AtSpiNameChangeTest, ARelabelledControlIsToldWithItsNewNameAsText) {
  NimbraButton install(NimbraButton::Kind::primary, QStringLiteral("生成 / 安装"), nullptr);
  NimbraButton capture(NimbraButton::Kind::capture, QStringLiteral("开始抓包"), nullptr);
  NimbraButton check(NimbraButton::Kind::secondary, QStringLiteral("检查信任状态"), nullptr);
  NimbraCircleButton close("xmark", 26, 11, nullptr);
  close.setLabel(QStringLiteral("关闭"));
  QWidget indicator;
  setNimbraAccessible(&indicator, QAccessible::Animation, QStringLiteral("抓包已停止"));
  QLabel state(QStringLiteral("抓包已停止"));
  const struct {
    const char* what;
    QWidget* control;
    std::function<void()> relabel;
    const char* heard;
  } cases[] = {
      {"install", &install, [&] { install.setText(QStringLiteral("重新安装")); }, "重新安装"},
      {"start", &capture, [&] { capture.setText(QStringLiteral("停止抓包")); }, "停止抓包"},
      {"check", &check, [&] { check.setText(QStringLiteral("正在检查")); }, "正在检查"},
      {"symbol button", &close, [&] { close.setLabel(QStringLiteral("关闭结果")); }, "关闭结果"},
      {"painted control", &indicator, [&] { setNimbraAccessibleName(&indicator, QStringLiteral("抓包运行中")); },
       "抓包运行中"},
      {"text", &state, [&] { state.setText(QStringLiteral("抓包中")); }, "抓包中"},
  };
  test::PlatformAccessibilityOn listening;
  for (const auto& c : cases) {
    c.control->show();
    listener.heard.clear();
    c.relabel();
    const QString expected = pathOf(c.control) + QStringLiteral(": ") + QString::fromUtf8(c.heard);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listener.heard.contains(expected); }, 5000))
        << c.what << ": " << listener.heard.join(u'|').toStdString();
    EXPECT_EQ(listener.heard.count(), 1) << c.what << ": " << listener.heard.join(u'|').toStdString();
  }
  // The same label again is no change, and nothing is told.
  listener.heard.clear();
  install.setText(QStringLiteral("重新安装"));
  QTest::qWait(50);
  EXPECT_EQ(listener.heard.join(u'|').toStdString(), "");
}

}  // namespace
}  // namespace nimbra

#include "AtSpiNameChangeTests.moc"
