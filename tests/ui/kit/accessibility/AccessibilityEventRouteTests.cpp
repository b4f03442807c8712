// What the kit leaves out of what the toolkit reports, so a screen reader is not flooded with
// events about what it cannot have read: a part built out of sight tells nothing until it shows,
// a part shown at once is told by its top, a part that leaves as one by its own hiding, and an
// item view's scroll bars not at all. Whatever has been on the screen is told as the toolkit
// reports it, except in a part that tells its changes once they settle: there only what they
// left is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>
#include <qpa/qwindowsysteminterface.h>

#include "app/Scheduler.h"
#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraAccessibleSettling.h"
#include "ui/kit/accessibility/NimbraAccessibleSubtreeLeaving.h"

namespace nimbra {
namespace {

// Each event that reaches the desktop's bus as "type object-name", in order.
std::vector<std::string> told(const test::AccessibilityEventRecorder& recorder) {
  std::vector<std::string> lines;
  for (const auto& event : recorder.busEvents())
    lines.push_back(QStringLiteral("%1 %2")
                        .arg(int(event.type), 0, 16)
                        .arg(event.object ? event.object->objectName() : QString())
                        .toStdString());
  return lines;
}

std::string line(QAccessible::Event type, const char* name) {
  return QStringLiteral("%1 %2").arg(int(type), 0, 16).arg(QLatin1String(name)).toStdString();
}

TEST(AccessibilityEventRoute, WhatNoScreenReaderCouldHaveReadIsNotTold) {
  installNimbraAccessibility();
  QWidget window;
  window.setObjectName(QStringLiteral("window"));
  window.resize(400, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  test::AccessibilityEventRecorder recorder;

  // A part built out of sight, named and renamed as a page builds its texts.
  auto* part = new QWidget(&window);
  part->setObjectName("part");
  auto* column = new QVBoxLayout(part);
  auto* label = new QLabel(QStringLiteral("first"), part);
  label->setObjectName("label");
  column->addWidget(label);
  auto* button = new QPushButton(QStringLiteral("Go"), part);
  button->setObjectName("button");
  column->addWidget(button);
  label->setText(QStringLiteral("second"));
  setNimbraAccessibleName(button, QStringLiteral("Go on"));
  EXPECT_EQ(told(recorder), std::vector<std::string>()) << "nothing of it was ever on the screen";

  part->show();
  QApplication::processEvents();
  EXPECT_EQ(told(recorder), std::vector<std::string>{line(QAccessible::ObjectShow, "part")})
      << "shown at once, it is told by its top";

  // Once on the screen, everything is told as the toolkit reports it, shown or hidden.
  recorder.clear();
  label->setText(QStringLiteral("third"));
  part->hide();
  label->setText(QStringLiteral("fourth"));
  part->show();
  QApplication::processEvents();
  const std::vector<std::string> again = told(recorder);
  const auto count = [&again](const std::string& event) { return std::count(again.begin(), again.end(), event); };
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.front(), line(QAccessible::NameChanged, "label"));
  EXPECT_EQ(count(line(QAccessible::ObjectHide, "label")), 1);
  EXPECT_EQ(count(line(QAccessible::NameChanged, "label")), 2) << "renamed while hidden";
  EXPECT_EQ(count(line(QAccessible::ObjectShow, "button")), 1);
  EXPECT_EQ(again.back(), line(QAccessible::ObjectShow, "part"));

  // A part that leaves the window as one is told gone by its own hiding.
  recorder.clear();
  {
    NimbraAccessibleSubtreeLeaving leaving(part);
    part->hide();
  }
  EXPECT_EQ(told(recorder), std::vector<std::string>{line(QAccessible::ObjectHide, "part")});

  // An item view's scroll bars and viewport are not among its accessible children (its cells
  // are), and are not told of while it scrolls.
  auto* list = new QListView(&window);
  list->setObjectName(QStringLiteral("list"));
  QStringList rows;
  for (int i = 0; i < 100; ++i) rows << QStringLiteral("row %1").arg(i);
  QStringListModel model(rows);
  list->setModel(&model);
  list->resize(200, 120);
  list->show();
  QApplication::processEvents();
  recorder.clear();
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  list->verticalScrollBar()->hide();
  list->verticalScrollBar()->show();
  QApplication::processEvents();
  EXPECT_EQ(told(recorder), std::vector<std::string>());
}

// A part on its way out of the window for good (a sheet or an overlay dismissed, a section
// replaced) tells nothing on its way, neither by its own hiding nor by what inside it changes or
// waited for the end of the turn: a screen reader would ask about each once it is deleted and find
// nothing there. What stays in the window is told as before.
// A window's activation is told as the window is once it has changed: the window that has the
// keyboard reads active, the one that lost it inactive, also when the keyboard comes back to a
// window as the other one closes (a screen reader told otherwise keeps the window for inactive).
TEST(AccessibilityEventRoute, AWindowsActivationIsToldAsItIs) {
  installNimbraAccessibility();
  QWidget main;
  main.setObjectName(QStringLiteral("main"));
  QWidget dialog;
  dialog.setObjectName(QStringLiteral("dialog"));
  main.show();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  test::AccessibilityEventRecorder recorder;
  // The activation each window was last told, as "name active|inactive".
  const auto lastTold = [&recorder] {
    std::map<QString, QString> last;
    for (const auto& event : recorder.events()) {
      if (event.type != QAccessible::StateChanged || !event.object) continue;
      last[event.object->objectName()] = event.active ? QStringLiteral("active") : QStringLiteral("inactive");
    }
    QStringList lines;
    for (const auto& [name, state] : last) lines << name + u' ' + state;
    return lines.join(u", ").toStdString();
  };

  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QApplication::processEvents();
  EXPECT_EQ(lastTold(), "dialog active, main inactive");

  recorder.clear();
  dialog.hide();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  QApplication::processEvents();
  EXPECT_EQ(lastTold(), "dialog inactive, main active");
}

// A popup opened from a window takes the keyboard while the window stays the active one: neither
// is told activated or deactivated, on its opening or on its closing (a screen reader told of the
// window's activation announces the window anew). Meanwhile the popup is one of the children of
// the widget it opened from, which it reads as its parent, and is no longer once it is closed.
TEST(AccessibilityEventRoute, APopupIsReadInsideItsWindowWhichIsToldOfNoActivation) {
  installNimbraAccessibility();
  QWidget main;
  main.setObjectName(QStringLiteral("main"));
  auto* opener = new QWidget(&main);
  new QPushButton(QStringLiteral("open"), opener);
  main.resize(300, 200);
  test::AccessibilityEventRecorder recorder;
  main.show();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  QApplication::processEvents();
  recorder.clear();
  QAccessibleInterface* around = QAccessible::queryAccessibleInterface(opener);
  ASSERT_NE(around, nullptr);
  const int before = around->childCount();

  auto* popup = new QWidget(opener, Qt::Popup);
  popup->setObjectName(QStringLiteral("popup"));
  auto* field = new QLineEdit(popup);
  popup->resize(120, 60);
  popup->show();
  field->setFocus();
  QApplication::processEvents();
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(popup);
  ASSERT_EQ(around->childCount(), before + 1);
  EXPECT_EQ(around->child(before), accessible);
  EXPECT_EQ(around->indexOfChild(accessible), before);
  EXPECT_EQ(accessible->parent(), around);

  popup->hide();
  QApplication::processEvents();
  EXPECT_EQ(around->childCount(), before);
  EXPECT_EQ(around->indexOfChild(accessible), -1);
  for (const auto& event : recorder.busEvents()) {
    const bool aWindow = event.object == &main || event.object == popup;
    EXPECT_FALSE(event.type == QAccessible::StateChanged && aWindow) << event.object->objectName().toStdString();
  }
}

// A dialog of the window's that closes while the user works in another application (a download
// ending, an alert replaced) leaves the keyboard where it is; one closed with the keyboard gives it
// back to its window.
TEST(AccessibilityEventRoute, ADialogClosedWhileAnotherApplicationHasTheKeyboardTakesNothingBack) {
  installNimbraAccessibility();
  QWidget main;
  main.show();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  const auto openDialog = [&main] {
    auto* dialog = new QDialog(&main);
    closeNimbraDialogWhenDone(dialog);
    dialog->show();
    return QPointer<QDialog>(dialog);
  };

  QPointer<QDialog> dialog = openDialog();
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  // The user turns to another application.
  QWindowSystemInterface::handleWindowActivated(nullptr);
  QWindowSystemInterface::handleApplicationStateChanged(Qt::ApplicationInactive);
  QWindowSystemInterface::flushWindowSystemEvents();
  ASSERT_EQ(QApplication::activeWindow(), nullptr);
  dialog->accept();
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), nullptr) << "the window took the keyboard from another application";

  // Back in the window: a dialog closed with the keyboard gives it to its window.
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  dialog = openDialog();
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  dialog->accept();
  EXPECT_TRUE(QTest::qWaitFor([&main] { return QApplication::activeWindow() == &main; }));
}

TEST(AccessibilityEventRoute, APartOnItsWayOutTellsNothingOfItself) {
  installNimbraAccessibility();
  QWidget window;
  window.setObjectName(QStringLiteral("window"));
  window.resize(400, 300);
  auto* column = new QVBoxLayout(&window);
  auto* stays = new QLabel(QStringLiteral("stays"), &window);
  stays->setObjectName(QStringLiteral("stays"));
  column->addWidget(stays);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  test::AccessibilityEventRecorder recorder;

  const auto makePart = [&](const char* name) {
    auto* part = new QWidget(&window);
    part->setObjectName(QLatin1String(name));
    auto* inside = new QVBoxLayout(part);
    auto* label = new QLabel(QStringLiteral("Sheet"), part);
    label->setObjectName(QStringLiteral("label"));
    inside->addWidget(label);
    auto* button = new QPushButton(QStringLiteral("Close"), part);
    button->setObjectName(QStringLiteral("button"));
    inside->addWidget(button);
    column->addWidget(part);
    return part;
  };
  QPointer<QWidget> sheet = makePart("sheet");
  sheet->show();
  QApplication::processEvents();
  EXPECT_EQ(told(recorder), std::vector<std::string>{line(QAccessible::ObjectShow, "sheet")});

  // Dismissed: renamed, hidden and deleted later, as the window takes a part away.
  recorder.clear();
  setNimbraPartGoing(sheet);
  sheet->findChild<QLabel*>(QStringLiteral("label"))->setText(QStringLiteral("Closing"));
  sheet->hide();
  stays->setText(QStringLiteral("still here"));
  sheet->deleteLater();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(sheet.isNull());
  EXPECT_EQ(told(recorder), std::vector<std::string>{line(QAccessible::NameChanged, "stays")});
  EXPECT_EQ(recorder.busEventsAboutGoneObjects(), QStringList());

  // Shown and taken away in the same turn: its first showing, waiting for the end of the turn, is
  // not told either.
  recorder.clear();
  QPointer<QWidget> flash = makePart("flash");
  flash->show();
  setNimbraPartGoing(flash);
  flash->hide();
  flash->deleteLater();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(flash.isNull());
  EXPECT_EQ(told(recorder), std::vector<std::string>());
}

// A widget that comes into view and is described in the same turn (a chart that shows on its first
// values in place of an empty state) is told once, by its showing, which carries the description:
// a screen reader would otherwise hear the same description again right after. Once shown, a
// change is told as the toolkit reports it.
TEST(AccessibilityEventRoute, AWidgetDescribedAsItFirstShowsIsToldByItsShowingAlone) {
  installNimbraAccessibility();
  QWidget window;
  window.setObjectName(QStringLiteral("window"));
  window.resize(400, 300);
  auto* stack = new QStackedLayout(&window);
  auto* empty = new QLabel(QStringLiteral("Waiting for traffic"), &window);
  empty->setObjectName(QStringLiteral("empty"));
  auto* chart = new QWidget(&window);
  chart->setObjectName(QStringLiteral("chart"));
  setNimbraAccessible(chart, QAccessible::Chart, QStringLiteral("Traffic"));
  stack->addWidget(empty);
  stack->addWidget(chart);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::processEvents();
  test::AccessibilityEventRecorder recorder;

  stack->setCurrentWidget(chart);
  setNimbraAccessibleDescription(chart, QStringLiteral("Up 0.0, down 0.0"));
  QApplication::processEvents();
  EXPECT_EQ(told(recorder), (std::vector<std::string>{line(QAccessible::ObjectHide, "empty"),
                                                      line(QAccessible::ObjectShow, "chart")}));
  ASSERT_EQ(recorder.busEvents().size(), 2u);
  EXPECT_EQ(recorder.busEvents().back().description, QStringLiteral("Up 0.0, down 0.0"));

  recorder.clear();
  setNimbraAccessibleDescription(chart, QStringLiteral("Up 1.5, down 0.0"));
  EXPECT_EQ(told(recorder), std::vector<std::string>{line(QAccessible::DescriptionChanged, "chart")});
}

// A part that tells its changes once they settle: what comes and goes, or is renamed and named
// back, within the pause tells nothing; what stays changed is told once, after the pause; a widget
// shown or hidden tells all inside it by its own event, but of a widget inside it that was told
// otherwise of itself (a screen reader keeps each object's showing as it was last told of that
// object, and would take a shown widget told hidden for hidden). The part itself comes and goes at
// once, and the control with the keyboard is heard as it is relabelled.
TEST(AccessibilityEventRoute, APartThatSettlesTellsOnlyWhatItsChangesLeft) {
  installNimbraAccessibility();
  QWidget window;
  window.setObjectName(QStringLiteral("window"));
  window.resize(400, 300);
  auto* part = new QWidget(&window);
  part->setObjectName(QStringLiteral("part"));
  auto* column = new QVBoxLayout(part);
  auto* box = new QWidget(part);
  box->setObjectName(QStringLiteral("box"));
  auto* boxColumn = new QVBoxLayout(box);
  auto* label = new QLabel(QStringLiteral("first"), box);
  label->setObjectName(QStringLiteral("label"));
  auto* indicator = new QLabel(QStringLiteral("preparing"), box);
  indicator->setObjectName(QStringLiteral("indicator"));
  indicator->hide();
  boxColumn->addWidget(label);
  boxColumn->addWidget(indicator);
  auto* button = new QPushButton(QStringLiteral("Copy"), part);
  button->setObjectName(QStringLiteral("button"));
  column->addWidget(box);
  column->addWidget(button);
  ManualScheduler scheduler;
  NimbraAccessibleSettling::install(part, scheduler);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::setActiveWindow(&window);
  const auto settle = [&scheduler] {
    scheduler.advance(kNimbraSettlePause);
    QApplication::processEvents();
  };
  settle();
  test::AccessibilityEventRecorder recorder;

  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> toldAtOnce;
    std::vector<std::string> toldAfterThePause;
  };
  const Case cases[] = {
      {"an indicator up for a moment", [&] { indicator->show(); indicator->hide(); }, {}, {}},
      {"a label renamed and named back", [&] { label->setText("second"); label->setText("first"); }, {}, {}},
      {"a label renamed twice", [&] { label->setText("second"); label->setText("third"); }, {},
       {line(QAccessible::NameChanged, "label")}},
      {"an indicator that stays up", [&] { indicator->show(); }, {}, {line(QAccessible::ObjectShow, "indicator")}},
      {"an indicator and a label inside a box that went", [&] {
         box->hide();
         indicator->hide();
         label->setText("fourth");
       }, {}, {line(QAccessible::ObjectHide, "box")}},
      {"the box back for a moment, and gone", [&] { box->show(); box->hide(); }, {}, {}},
      // The indicator was told shown itself: a screen reader keeps that of it until told otherwise.
      {"the box back", [&] { box->show(); }, {},
       {line(QAccessible::ObjectShow, "box"), line(QAccessible::ObjectHide, "indicator")}},
      {"the indicator up while its box is gone", [&] {
         box->hide();
         indicator->show();
       }, {}, {line(QAccessible::ObjectHide, "box")}},
      {"the box back with it", [&] { box->show(); }, {},
       {line(QAccessible::ObjectShow, "box"), line(QAccessible::ObjectShow, "indicator")}},
      // The part comes and goes with its page.
      {"the part gone", [&] { part->hide(); }, {line(QAccessible::ObjectHide, "part")}, {}},
      {"the part back", [&] { part->show(); }, {line(QAccessible::ObjectShow, "part")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.clear();
    c.change();
    QApplication::processEvents();
    scheduler.advance(kNimbraSettlePause - std::chrono::milliseconds(1));
    EXPECT_EQ(told(recorder), c.toldAtOnce);
    recorder.clear();
    settle();
    EXPECT_EQ(told(recorder), c.toldAfterThePause);
  }

  // The control with the keyboard is told at once, renamed as it is used.
  button->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  recorder.clear();
  setNimbraAccessibleName(button, QStringLiteral("Copied"));
  EXPECT_EQ(told(recorder), std::vector<std::string>{line(QAccessible::NameChanged, "button")});
}

}  // namespace
}  // namespace nimbra
