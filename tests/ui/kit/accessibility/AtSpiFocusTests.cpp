// What a screen reader is given on the desktop's bus when the keyboard moves: the object that had
// it is told it lost it only while that object still exists, so a screen reader never asks about
// an object gone ("Event is from potentially-defunct source"): a control deleted with its part,
// a row of a list whose accessible objects the list let go. A private peer-to-peer bus carries
// the events, as the accessibility bus does.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <QAccessible>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QListView>
#include <QPointer>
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

// What arrives on the listening end, in order: "path focused 1|0", "path Focus" and "path active
// descendant path".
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
  void activeDescendantChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 4) return;
    // The value: the descendant as the bus refers to an object, (connection name, path).
    const auto reference = qvariant_cast<QDBusVariant>(arguments[3]).variant().value<QDBusArgument>();
    QString connection;
    QDBusObjectPath path;
    reference.beginStructure();
    reference >> connection >> path;
    reference.endStructure();
    heard << message.path() + QStringLiteral(" active descendant ") + path.path();
  }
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
    ASSERT_TRUE(peer->client().connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                                       QStringLiteral("ActiveDescendantChanged"), &listener,
                                       SLOT(activeDescendantChanged(QDBusMessage))));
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

// The keyboard stays on a control while what it stands for changes around it (a page tab whose
// page was just shown), and the control is told again: the screen reader, which says nothing of a
// focus on the object it is on, is first led to the object around it (as the control's active
// descendant, an event a screen reader does not drop for the focus that follows it), then to the
// control. The control stays the object the screen reader holds; it is never made anew under it.
TEST_F(AtSpiFocusTest, AControlToldAgainIsReachedThroughTheObjectAroundItAndStaysTheSameObject) {
  test::PlatformAccessibilityOn listening;
  QWidget window;
  auto* tabs = new QWidget(&window);
  auto* tab = new QPushButton(QStringLiteral("Sessions"), tabs);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  tab->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), tab);
  const QString tabPath = pathOf(QAccessible::queryAccessibleInterface(tab));
  const QString tabsPath = pathOf(QAccessible::queryAccessibleInterface(tabs));
  ASSERT_TRUE(heardUpTo(tabPath + " Focus")) << listener.heard.join(u'|').toStdString();

  listener.heard.clear();
  tellNimbraFocusAgain(tab);
  ASSERT_TRUE(heardUpTo(tabPath + " Focus")) << listener.heard.join(u'|').toStdString();
  EXPECT_EQ(listener.heard.join(u'|').toStdString(),
            QStringList({tabPath + " active descendant " + tabsPath, tabPath + " focused 1", tabPath + " Focus"})
                .join(u'|')
                .toStdString());
  EXPECT_EQ(pathOf(QAccessible::queryAccessibleInterface(tab)), tabPath);
}

// A part that leaves the window right after the keyboard left it stays (hidden, telling nothing)
// until a screen reader can have caught up with the move, so the object it still holds never dies
// under it; a part the keyboard was not in goes at the end of the turn, and so does everything
// while no screen reader listens.
TEST_F(AtSpiFocusTest, APartTheKeyboardJustLeftStaysUntilAScreenReaderCanHaveCaughtUp) {
  test::PlatformAccessibilityOn listening;
  QWidget window;
  auto* stays = new QPushButton(QStringLiteral("Stays"), &window);
  QPointer<QWidget> left = new QWidget(&window);
  auto* inside = new QPushButton(QStringLiteral("Inside"), left);
  QPointer<QWidget> untouched = new QWidget(&window);
  new QPushButton(QStringLiteral("Other"), untouched);
  // Only the focus the test tells.
  for (QPushButton* button : window.findChildren<QPushButton*>()) button->setFocusPolicy(Qt::NoFocus);
  window.show();
  tellFocus(inside);
  tellFocus(stays);
  ASSERT_TRUE(heardUpTo(pathOf(QAccessible::queryAccessibleInterface(stays)) + " Focus"));

  left->hide();
  deleteNimbraPartLater(left);
  deleteNimbraPartLater(untouched);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(untouched.isNull());
  ASSERT_FALSE(left.isNull()) << "deleted while a screen reader may still hold its button";
  EXPECT_TRUE(QTest::qWaitFor([&] { return left.isNull(); }, 4 * 1000 * kNimbraScreenReaderCatchUp.count()))
      << "gone once a screen reader can have caught up";

  // No screen reader: at the end of the turn.
  NimbraAtSpiFocus::sendOn(QDBusConnection(QStringLiteral("nimbra-no-connection")));
  QPointer<QWidget> unheard = new QWidget(&window);
  auto* unheardButton = new QPushButton(QStringLiteral("Unheard"), unheard);
  tellFocus(unheardButton);
  tellFocus(stays);
  deleteNimbraPartLater(unheard);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(unheard.isNull());
}

// A part the keyboard just left, given to go while a screen reader listens, is told hidden at once
// (while it is still there to be asked about) and leaves its parent's children: a screen reader
// keeps what it was never told hidden as showing and reads its labels when it introduces the area
// around it. It stays until the screen reader can have read that, and nothing more is told of it,
// then or when it is deleted. A part never on the screen, or inside a part told already, is told
// nothing; and with no screen reader on the bus nothing is told and the part goes at the end of
// the turn.
TEST_F(AtSpiFocusTest, APartThatGoesIsToldHiddenAtOnceAndLeavesItsParentsChildren) {
  test::AccessibilityEventRecorder recorder;
  QWidget window;
  auto* area = new QWidget(&window);
  auto* stays = new QPushButton(QStringLiteral("Stays"), area);
  const auto makePart = [&](const QString& words) {
    auto* part = new QWidget(area);
    new QPushButton(words, part);
    return part;
  };
  QPointer<QWidget> part = makePart(QStringLiteral("Old words"));
  auto* partButton = part->findChild<QPushButton*>();
  QPointer<QWidget> inner = new QWidget(part);
  QPointer<QWidget> unseen = makePart(QStringLiteral("Never shown"));
  unseen->hide();
  for (QPushButton* button : window.findChildren<QPushButton*>()) button->setFocusPolicy(Qt::NoFocus);
  window.show();
  QCoreApplication::processEvents();
  // The keyboard told on the bus in the part, then out of it (the recorder stands aside meanwhile).
  {
    const auto recording = setNimbraAccessibilityEventSink(nullptr);
    tellFocus(partButton);
    tellFocus(stays);
    ASSERT_TRUE(heardUpTo(pathOf(QAccessible::queryAccessibleInterface(stays)) + " Focus"));
    setNimbraAccessibilityEventSink(recording);
  }
  QAccessibleInterface* areaAccessible = QAccessible::queryAccessibleInterface(area);
  ASSERT_EQ(areaAccessible->childCount(), 3);

  recorder.clear();
  deleteNimbraPartLater(part);
  const auto told = [&] {
    QStringList lines;
    for (const auto& event : recorder.events())
      lines << QString::number(static_cast<int>(event.type), 16) + QLatin1Char(' ') + event.className;
    return lines.join(u'|').toStdString();
  };
  ASSERT_EQ(recorder.events().size(), 1u) << told();
  EXPECT_EQ(recorder.events()[0].type, QAccessible::ObjectHide);
  EXPECT_EQ(recorder.events()[0].object, part.data());
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(part)->state().invisible);
  EXPECT_EQ(areaAccessible->childCount(), 2);
  EXPECT_EQ(areaAccessible->child(0)->object(), stays);
  EXPECT_EQ(areaAccessible->indexOfChild(QAccessible::queryAccessibleInterface(part)), -1);

  // Inside the part, or never shown: nothing told.
  deleteNimbraPartLater(inner);
  deleteNimbraPartLater(unseen);
  part->hide();
  part->findChild<QPushButton*>()->setText(QStringLiteral("Changed"));
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(unseen.isNull());
  ASSERT_FALSE(part.isNull()) << "deleted before a screen reader can have read that it went";
  EXPECT_EQ(areaAccessible->childCount(), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return part.isNull(); }, 4 * 1000 * kNimbraScreenReaderCatchUp.count()));
  QCoreApplication::processEvents();
  const auto gone = [](const auto& event) { return event.object.isNull(); };
  EXPECT_EQ(std::count_if(recorder.events().begin(), recorder.events().end(), gone), 1) << told();
  EXPECT_EQ(areaAccessible->childCount(), 1);

  // No screen reader on the bus: told nothing, gone at the end of the turn.
  NimbraAtSpiFocus::sendOn(QDBusConnection(QStringLiteral("nimbra-no-connection")));
  QPointer<QWidget> unheard = makePart(QStringLiteral("Unheard"));
  unheard->show();
  QCoreApplication::processEvents();
  tellFocus(unheard->findChild<QPushButton*>());
  tellFocus(stays);
  recorder.clear();
  deleteNimbraPartLater(unheard);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(unheard.isNull());
  EXPECT_EQ(told(), "");
}

}  // namespace
}  // namespace nimbra

#include "AtSpiFocusTests.moc"
