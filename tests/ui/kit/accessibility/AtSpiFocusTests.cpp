// What a screen reader is given on the desktop's bus when the keyboard moves: the object that had
// it is told it lost it only while that object still exists, so a screen reader never asks about
// an object gone ("Event is from potentially-defunct source"): a control deleted with its part,
// a row of a list whose accessible objects the list let go. A private peer-to-peer bus carries
// the events, as the accessibility bus does.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QTest>

#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "tests/support/ui/PeerDBusConnection.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraAtSpiFocus.h"

namespace nimbra {
namespace {

const QString kObjectPathPrefix = QStringLiteral("/org/a11y/atspi/accessible/");

// What arrives on the listening end, in order: "path focused 1|0" and "path Focus".
class FocusListener : public QObject {
  Q_OBJECT

 public:
  QStringList heard;

 public slots:
  void stateChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || arguments[0].toString() != u"focused") return;
    heard << message.path() + QStringLiteral(" focused ") + QString::number(arguments[1].toInt());
  }
  void focused(const QDBusMessage& message) { heard << message.path() + QStringLiteral(" Focus"); }
};

QString pathOf(QAccessibleInterface* accessible) { return kObjectPathPrefix + QString::number(QAccessible::uniqueId(accessible)); }

void tellFocus(QObject* object, int child = -1) {
  QAccessibleEvent focused(object, QAccessible::Focus);
  focused.setChild(child);
  QAccessible::updateAccessibility(&focused);
}

class AtSpiFocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installNimbraAccessibility();
    peer.emplace(QStringLiteral("nimbra-focus-client"));
    ASSERT_TRUE(peer->isConnected()) << peer->error().toStdString();
    ASSERT_TRUE(peer->client().connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                                       QStringLiteral("StateChanged"), &listener, SLOT(stateChanged(QDBusMessage))));
    ASSERT_TRUE(peer->client().connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Focus"),
                                       QStringLiteral("Focus"), &listener, SLOT(focused(QDBusMessage))));
    NimbraAtSpiFocus::sendOn(peer->served());
  }
  void TearDown() override {
    NimbraAtSpiFocus::sendOn(QDBusConnection(QStringLiteral("nimbra-no-connection")));
    peer.reset();
  }

  // Waits until `last` has been heard (what is sent arrives in order).
  bool heardUpTo(const QString& last) {
    return QTest::qWaitFor([&] { return listener.heard.contains(last); }, 5000);
  }

  std::optional<testing::PeerDBusConnection> peer;
  FocusListener listener;
};

TEST_F(AtSpiFocusTest, TheObjectThatHadTheKeyboardIsToldOfItsLossOnlyWhileItExists) {
  test::PlatformAccessibilityOn listening;
  QWidget window;
  auto* first = new QPushButton(QStringLiteral("First"), &window);
  auto* second = new QPushButton(QStringLiteral("Second"), &window);
  auto third = std::make_unique<QPushButton>(QStringLiteral("Third"), &window);
  // Only the focus the test tells: the window given the keyboard tells its own.
  for (QPushButton* button : {first, second, third.get()}) button->setFocusPolicy(Qt::NoFocus);
  window.show();
  const QString firstPath = pathOf(QAccessible::queryAccessibleInterface(first));
  const QString secondPath = pathOf(QAccessible::queryAccessibleInterface(second));
  const QString thirdPath = pathOf(QAccessible::queryAccessibleInterface(third.get()));

  tellFocus(first);
  tellFocus(second);
  ASSERT_TRUE(heardUpTo(secondPath + " Focus")) << listener.heard.join(u'|').toStdString();
  EXPECT_EQ(listener.heard.join(u'|').toStdString(),
            QStringList({firstPath + " focused 1", firstPath + " Focus", firstPath + " focused 0",
                         secondPath + " focused 1", secondPath + " Focus"}).join(u'|').toStdString());

  // The control with the keyboard deleted (its part went): the next focus tells of it nothing.
  listener.heard.clear();
  tellFocus(third.get());
  third.reset();
  tellFocus(first);
  ASSERT_TRUE(heardUpTo(firstPath + " Focus")) << listener.heard.join(u'|').toStdString();
  EXPECT_EQ(listener.heard.join(u'|').toStdString(),
            QStringList({secondPath + " focused 0", thirdPath + " focused 1", thirdPath + " Focus",
                         firstPath + " focused 1", firstPath + " Focus"}).join(u'|').toStdString());
}

// A list lets its rows' accessible objects go when its rows change; the row that had the keyboard
// is then gone, and the row told next is told alone.
TEST_F(AtSpiFocusTest, ARowTheListLetGoIsNotToldOfItsLoss) {
  test::PlatformAccessibilityOn listening;
  QStringListModel rows(QStringList{"one", "two", "three"});
  QListView list;
  list.setModel(&rows);
  list.setFocusPolicy(Qt::NoFocus);
  list.show();
  QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&list);
  tellFocus(&list, 0);
  const QString firstRow = pathOf(view->child(0));
  ASSERT_TRUE(heardUpTo(firstRow + " Focus")) << listener.heard.join(u'|').toStdString();

  listener.heard.clear();
  QAccessibleTableModelChangeEvent reset(&list, QAccessibleTableModelChangeEvent::ModelReset);
  QAccessible::updateAccessibility(&reset);
  tellFocus(&list, 1);
  const QString secondRow = pathOf(view->child(1));
  ASSERT_TRUE(heardUpTo(secondRow + " Focus")) << listener.heard.join(u'|').toStdString();
  EXPECT_EQ(listener.heard.join(u'|').toStdString(),
            QStringList({secondRow + " focused 1", secondRow + " Focus"}).join(u'|').toStdString());
}

}  // namespace
}  // namespace nimbra

#include "AtSpiFocusTests.moc"
