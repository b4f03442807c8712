#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "tests/support/ui/ControlOperations.h"
#include "tests/support/ui/WheelSteps.h"
#include "tests/support/ui/WidgetTreeChecks.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraAnnouncement.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraModalLayer.h"
#include "ui/kit/NimbraPicker.h"
#include "ui/kit/NimbraSwitch.h"

namespace nimbra {
namespace {

const QString kPress = QAccessibleActionInterface::pressAction();
const QString kToggle = QAccessibleActionInterface::toggleAction();

// A segment of a group where one is chosen, as the pages paint theirs.
class Segment : public QAbstractButton {
 public:
  explicit Segment(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setAutoExclusive(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {}
};

// A switch whose handler refuses to turn on: the page asks for a confirmation first.
struct GuardedSwitch {
  explicit GuardedSwitch(QWidget* parent) : control(new NimbraSwitch(parent)) {
    QObject::connect(control, &QAbstractButton::clicked, control, [this](bool on) {
      ++clicks;
      if (on) {
        control->setChecked(false);
        ++confirmationsAsked;
      }
    });
  }
  NimbraSwitch* control;
  int clicks = 0;
  int confirmationsAsked = 0;
};

// Every kind of button: the accessible action is the click, offered and run only while the
// button can be clicked, and the state read afterwards is the one the handler left.
TEST(ControlAccessibility, ButtonActionsRunTheClickOnlyWhileTheButtonCanBeClicked) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* button = new NimbraButton(NimbraButton::Kind::primary, QStringLiteral("&Apply"), &window);
  GuardedSwitch guarded(&window);
  guarded.control->setAccessibleName(QStringLiteral("HTTPS"));
  auto* first = new Segment(&window);
  auto* second = new Segment(&window);
  first->setText(QStringLiteral("Allow"));
  second->setText(QStringLiteral("Bypass"));
  first->setChecked(true);
  // The toolkit's check box draws "&" as the mark of a mnemonic; the window's own button draws it.
  auto* box = new QCheckBox(QStringLiteral("&Remember"), &window);
  for (QWidget* control : std::initializer_list<QWidget*>{button, guarded.control, first, second, box})
    layout->addWidget(control);
  window.show();

  struct Case {
    QAbstractButton* control;
    QAccessible::Role role;
    QString name;
    QString action;
    bool checkedAfter;
  };
  const Case cases[] = {
      {button, QAccessible::Button, "&Apply", kPress, false},
      // The handler asks for a confirmation and gives the state back: the switch reads off.
      {guarded.control, QAccessible::CheckBox, "HTTPS", kToggle, false},
      // The chosen segment stays chosen when chosen again; choosing the other lets it go.
      {first, QAccessible::RadioButton, "Allow", kToggle, true},
      {second, QAccessible::RadioButton, "Bypass", kToggle, true},
      {box, QAccessible::CheckBox, "Remember", kToggle, true},
  };
  for (const auto& c : cases) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.control);
    ASSERT_TRUE(accessible);
    const std::string where = c.name.toStdString();
    EXPECT_EQ(accessible->role(), c.role) << where;
    EXPECT_EQ(accessible->text(QAccessible::Name), c.name) << where;
    ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(c.action)) << where;
    int clicks = 0;
    QObject::connect(c.control, &QAbstractButton::clicked, c.control, [&clicks] { ++clicks; });

    c.control->setEnabled(false);
    EXPECT_FALSE(accessible->actionInterface()->actionNames().contains(c.action)) << where;
    accessible->actionInterface()->doAction(c.action);
    c.control->setEnabled(true);
    c.control->hide();
    accessible->actionInterface()->doAction(c.action);
    c.control->show();
    EXPECT_EQ(clicks, 0) << where << ": a disabled or hidden button refuses";

    accessible->actionInterface()->doAction(c.action);
    EXPECT_EQ(clicks, 1) << where;
    EXPECT_EQ(c.control->isChecked(), c.checkedAfter) << where;
    EXPECT_EQ(accessible->state().checked, c.checkedAfter) << where;
  }
  EXPECT_EQ(guarded.confirmationsAsked, 1);
  EXPECT_FALSE(first->isChecked());
}

// A picker is found by its label, tells its chosen item as its value, and opens its list from the
// accessible action as from a click; nothing but a choice in the list changes it.
TEST(ControlAccessibility, PickersAreNamedByTheirLabelAndOpenTheirList) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* named = new NimbraPicker(&window);
  named->setAccessibleName(QStringLiteral("Default action"));
  auto* label = new QLabel(QStringLiteral("&Language"), &window);
  auto* labelled = new NimbraPicker(&window);
  label->setBuddy(labelled);
  auto* unlabelled = new NimbraPicker(&window);
  for (auto* picker : {named, labelled, unlabelled}) {
    picker->addItems({QStringLiteral("Full"), QStringLiteral("Metadata only")});
    layout->addWidget(picker);
  }
  layout->addWidget(label);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  auto* accessible = QAccessible::queryAccessibleInterface(named);
  EXPECT_EQ(accessible->role(), QAccessible::ComboBox);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Default action");
  EXPECT_EQ(accessible->text(QAccessible::Value), "Full");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(labelled)->text(QAccessible::Name), "Language");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(unlabelled)->text(QAccessible::Name), "")
      << "never named by its value";

  int choices = 0;
  QObject::connect(named, &QComboBox::activated, named, [&choices] { ++choices; });
  accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  auto* list = named->findChild<QAbstractItemView*>();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->isVisible());
  EXPECT_TRUE(accessible->state().expanded);
  EXPECT_EQ(accessible->child(0)->object(), list);
  EXPECT_EQ(choices, 0);
  list->setCurrentIndex(list->model()->index(1, 0));
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(choices, 1);
  EXPECT_EQ(accessible->text(QAccessible::Value), "Metadata only");
  EXPECT_FALSE(list->isVisible());
}

QString textOf(QAccessibleInterface* accessible) {
  QAccessibleTextInterface* text = accessible->textInterface();
  return text ? text->text(0, text->characterCount()) : QStringLiteral("<no text>");
}

// The desktop bus carries no value for a combo box: a screen reader reads a closed picker's
// choice from its text. A choice made in the closed picker (arrow keys, the wheel once focused)
// is spoken, since nothing else is; one made in the open list is not, the list spoke its items.
TEST(ControlAccessibility, PickersReadTheirChoiceAsTextAndSpeakAChoiceMadeWhileClosed) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* picker = new NimbraPicker(&window);
  picker->setAccessibleName(QStringLiteral("Default action"));
  picker->addItems({QStringLiteral("Full"), QStringLiteral("Metadata only"), QStringLiteral("None")});
  layout->addWidget(picker);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  picker->setFocus(Qt::TabFocusReason);
  test::AccessibilityEventRecorder recorder;

  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(picker);
  ASSERT_TRUE(accessible->textInterface()) << "the bus carries the choice only as text";
  EXPECT_EQ(textOf(accessible), "Full");
  EXPECT_EQ(accessible->textInterface()->text(1, 3), "ul");
  EXPECT_EQ(accessible->textInterface()->selectionCount(), 0);

  QTest::keyClick(picker, Qt::Key_Down);
  EXPECT_EQ(textOf(accessible), "Metadata only");
  test::turnWheel(picker, -1);
  EXPECT_EQ(textOf(accessible), "None");
  QTest::keyClick(picker, Qt::Key_Down);  // already the last: nothing changes, nothing is said
  EXPECT_EQ(recorder.announcements(), QStringList({"Metadata only", "None"}));
  EXPECT_EQ(picker->focusWidget(), picker) << "the focus stays on the picker";

  recorder.clear();
  picker->showPopup();
  ASSERT_TRUE(test::chooseInOpenList(picker, QStringLiteral("Full")));
  EXPECT_EQ(textOf(accessible), "Full");
  EXPECT_EQ(recorder.announcements(), QStringList());
  const auto changes = recorder.eventsOf(QAccessible::ValueChanged, picker);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].value.toString(), "Full");
}

// A page may rebuild itself when a choice is made, the picker with it.
TEST(ControlAccessibility, APickerRemovedByItsOwnChoiceSpeaksNothing) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  QPointer<NimbraPicker> picker = new NimbraPicker(&window);
  picker->addItems({QStringLiteral("Light"), QStringLiteral("Dark")});
  layout->addWidget(picker);
  QObject::connect(picker, &QComboBox::activated, picker, [picker] { delete picker.data(); });
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  picker->setFocus(Qt::TabFocusReason);
  test::AccessibilityEventRecorder recorder;
  QTest::keyClick(picker, Qt::Key_Down);
  EXPECT_TRUE(picker.isNull());
  EXPECT_EQ(recorder.announcements(), QStringList());
}

// One item of a group where one is chosen: a button keeps its click as its action in the role it
// is given, a painted row its activation; both say whether they are chosen, and a change of that
// is sent once, as the item entering or leaving the selection.
TEST(ControlAccessibility, SelectableItemsSayWhetherTheyAreChosenAndReportEachChange) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* tab = new NimbraButton(NimbraButton::Kind::secondary, QStringLiteral("Sessions"), &window);
  setNimbraAccessible(tab, QAccessible::PageTab, QString());
  auto* row = new QWidget(&window);
  setNimbraAccessible(row, QAccessible::ListItem, QStringLiteral("1 example.com"));
  layout->addWidget(tab);
  layout->addWidget(row);
  window.show();
  test::AccessibilityEventRecorder recorder;

  for (QWidget* item : {static_cast<QWidget*>(tab), row}) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    setNimbraAccessibleSelected(item, false);
    EXPECT_TRUE(accessible->state().selectable);
    EXPECT_FALSE(accessible->state().selected);
    setNimbraAccessibleSelected(item, true);
    setNimbraAccessibleSelected(item, true);
    EXPECT_TRUE(accessible->state().selected);
    setNimbraAccessibleSelected(item, false);
    const auto added = recorder.eventsOf(QAccessible::SelectionAdd, item);
    const auto removed = recorder.eventsOf(QAccessible::SelectionRemove, item);
    ASSERT_EQ(added.size(), 1u) << accessible->text(QAccessible::Name).toStdString();
    ASSERT_EQ(removed.size(), 1u) << accessible->text(QAccessible::Name).toStdString();
    EXPECT_TRUE(added[0].selected);
    EXPECT_FALSE(removed[0].selected);
  }

  QAccessibleInterface* tabAccessible = QAccessible::queryAccessibleInterface(tab);
  EXPECT_EQ(tabAccessible->role(), QAccessible::PageTab);
  EXPECT_EQ(tabAccessible->text(QAccessible::Name), "Sessions");
  // A tab that stays down while its page shows is selected, never a ticked box.
  tab->setCheckable(true);
  tab->setChecked(true);
  setNimbraAccessibleSelected(tab, true);
  EXPECT_TRUE(tabAccessible->state().selected);
  EXPECT_FALSE(tabAccessible->state().checkable);
  EXPECT_FALSE(tabAccessible->state().checked);
  tab->setCheckable(false);
  int clicks = 0;
  QObject::connect(tab, &QAbstractButton::clicked, tab, [&clicks] { ++clicks; });
  tabAccessible->actionInterface()->doAction(kPress);
  EXPECT_EQ(clicks, 1);
}

// An input error describes the field it is about until it is cleared; the field's own
// description comes back then.
TEST(ControlAccessibility, AnErrorDescribesItsFieldUntilItIsCleared) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit(&window);
  field->setAccessibleName(QStringLiteral("Value"));
  field->setAccessibleDescription(QStringLiteral("A domain or an address"));
  auto* picker = new NimbraPicker(&window);
  picker->addItems({QStringLiteral("TCP"), QStringLiteral("UDP")});
  layout->addWidget(field);
  layout->addWidget(picker);
  window.show();
  test::AccessibilityEventRecorder recorder;

  const QString error = QStringLiteral("Rule line 1 is invalid: bad domain");
  for (QWidget* control : {static_cast<QWidget*>(field), static_cast<QWidget*>(picker)}) {
    const QString own = control->accessibleDescription();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    setNimbraAccessibleError(control, error);
    setNimbraAccessibleError(control, error);
    EXPECT_EQ(accessible->text(QAccessible::Description), error);
    setNimbraAccessibleError(control, QString());
    EXPECT_EQ(accessible->text(QAccessible::Description), own);
    const auto changes = recorder.eventsOf(QAccessible::DescriptionChanged, control);
    ASSERT_EQ(changes.size(), 2u) << control->metaObject()->className();
    EXPECT_EQ(changes[0].description, error);
    EXPECT_EQ(changes[1].description, own);
  }
}

// An announcement is a notification reported shown, once per call even when the text repeats;
// it takes no focus and is never seen.
TEST(ControlAccessibility, AnnouncementsAreNotificationsThatNeitherShowNorTakeTheFocus) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* button = new NimbraButton(NimbraButton::Kind::secondary, QStringLiteral("Next"), &window);
  layout->addWidget(button);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  button->setFocus(Qt::TabFocusReason);
  const QList<QWidget*> before = window.findChildren<QWidget*>();
  test::AccessibilityEventRecorder recorder;

  announceToAssistiveTechnology(button, QStringLiteral("2 / 4"));
  announceToAssistiveTechnology(button, QStringLiteral("2 / 4"));
  announceToAssistiveTechnology(button, QString());
  announceToAssistiveTechnology(button, QStringLiteral("3 / 4"));
  EXPECT_EQ(recorder.announcements(), QStringList({"2 / 4", "2 / 4", "3 / 4"}));
  // Parts put together with line breaks, or a text that wraps on screen, are read as one line.
  recorder.clear();
  announceToAssistiveTechnology(button, QStringLiteral("已安装 Nimbra Zorve Root CA\n重新安装"));
  announceToAssistiveTechnology(button, QStringLiteral("  Some certificate stores\n                  did not change \n"));
  announceToAssistiveTechnology(button, QStringLiteral("\n \n"));
  EXPECT_EQ(recorder.announcements(),
            QStringList({"已安装 Nimbra Zorve Root CA 重新安装", "Some certificate stores did not change"}));
  EXPECT_EQ(QApplication::focusWidget(), button);
  QList<QWidget*> added = window.findChildren<QWidget*>();
  for (QWidget* widget : before) added.removeAll(widget);
  ASSERT_EQ(added.size(), 1) << "one notification for the window";
  EXPECT_FALSE(added[0]->isVisible());
  EXPECT_EQ(added[0]->focusPolicy(), Qt::NoFocus);
}

// What lies beneath a modal layer is out of what a screen reader reads while the layer is up: its
// container no longer lists it, it reads as not showing, and it is reported hidden; the window's
// notification stays. Once the layer goes, all of it comes back and is reported shown.
TEST(ControlAccessibility, WhatLiesBeneathAModalLayerIsLeftOutWhileTheLayerIsUp) {
  test::AccessibilityEventRecorder recorder;
  QWidget window;
  window.resize(400, 300);
  auto* content = new QWidget(&window);
  content->setGeometry(window.rect());
  auto* page = new QWidget(content);
  page->setGeometry(content->rect());
  auto* pageButton = new NimbraButton(NimbraButton::Kind::secondary, QStringLiteral("Page"), page);
  auto* note = new QWidget(content);
  setNimbraAccessible(note, QAccessible::Notification, QStringLiteral("Saved"));
  note->hide();
  auto* layer = new QWidget(content);
  layer->setGeometry(content->rect());
  auto* layerButton = new NimbraButton(NimbraButton::Kind::primary, QStringLiteral("OK"), layer);
  new NimbraModalLayer(layer);
  layer->hide();
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  pageButton->setFocus(Qt::TabFocusReason);

  QAccessibleInterface* container = QAccessible::queryAccessibleInterface(content);
  QAccessibleInterface* pageAccessible = QAccessible::queryAccessibleInterface(page);
  const auto children = [container] {
    QList<QObject*> listed;
    for (int i = 0; i < container->childCount(); ++i) listed << container->child(i)->object();
    return listed;
  };
  EXPECT_EQ(children(), (QList<QObject*>{page, note, layer}));

  recorder.clear();
  layer->show();
  EXPECT_EQ(QApplication::focusWidget(), layerButton);
  EXPECT_EQ(children(), (QList<QObject*>{note, layer})) << "the page is out of the tree";
  EXPECT_EQ(container->indexOfChild(pageAccessible), -1);
  EXPECT_TRUE(pageAccessible->state().invisible) << "the page reads as not showing";
  EXPECT_EQ(recorder.eventsOf(QAccessible::ObjectHide, page).size(), 1u);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(layer)->state().invisible);

  recorder.clear();
  layer->hide();
  EXPECT_EQ(QApplication::focusWidget(), pageButton);
  EXPECT_EQ(children(), (QList<QObject*>{page, note, layer}));
  EXPECT_EQ(container->indexOfChild(pageAccessible), 0);
  EXPECT_FALSE(pageAccessible->state().invisible);
  EXPECT_EQ(recorder.eventsOf(QAccessible::ObjectShow, page).size(), 1u);
  EXPECT_TRUE(recorder.eventsOf(QAccessible::ObjectHide, page).empty());
  const auto focusEvents = recorder.focusEvents();
  ASSERT_FALSE(focusEvents.empty());
  EXPECT_EQ(focusEvents.back().object, pageButton);
  // The page was back before the focus reached it: a screen reader takes the focus as it comes.
  std::size_t shownAt = 0, focusedAt = 0;
  for (std::size_t i = 0; i < recorder.events().size(); ++i) {
    const auto& event = recorder.events()[i];
    if (event.type == QAccessible::ObjectShow && event.object == page) shownAt = i;
    if (event.type == QAccessible::Focus && event.object == pageButton) focusedAt = i;
  }
  EXPECT_LT(shownAt, focusedAt);

  // A layer that goes while up puts everything back as well.
  layer->show();
  ASSERT_TRUE(pageAccessible->state().invisible);
  delete layer;
  EXPECT_EQ(children(), (QList<QObject*>{page, note}));
  EXPECT_FALSE(pageAccessible->state().invisible);
}

// A progress bar or any painted widget showing an amount answers it as its value.
TEST(ControlAccessibility, APaintedAmountAnswersItsValue) {
  test::AccessibilityEventRecorder recorder;
  QWidget bar;
  setNimbraAccessible(&bar, QAccessible::ProgressBar, QStringLiteral("JSONL"));
  bar.show();  // a widget never on the screen tells nothing
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&bar);
  EXPECT_EQ(accessible->valueInterface(), nullptr) << "no value until one is given";
  setNimbraAccessibleValue(&bar, 1, 0, 100);
  ASSERT_NE(accessible->valueInterface(), nullptr);
  EXPECT_DOUBLE_EQ(accessible->valueInterface()->currentValue().toDouble(), 1);
  EXPECT_DOUBLE_EQ(accessible->valueInterface()->minimumValue().toDouble(), 0);
  EXPECT_DOUBLE_EQ(accessible->valueInterface()->maximumValue().toDouble(), 100);
  setNimbraAccessibleValue(&bar, 1, 0, 100);
  setNimbraAccessibleValue(&bar, 40, 0, 100);
  const auto changes = recorder.eventsOf(QAccessible::ValueChanged, &bar);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_DOUBLE_EQ(changes[0].value.toDouble(), 40);
}

// A scroll area the keyboard stops at is read as a named region (a panel on the desktop's bus),
// not as the filler a screen reader passes over; what it holds is still reached through it, and
// only the area, not its viewport, reads as focused.
TEST(ControlAccessibility, AScrollAreaReadsAsANamedRegionHoldingItsContent) {
  installNimbraAccessibility();
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* area = new QScrollArea(&window);
  area->setAccessibleName(QStringLiteral("Capture Overview"));
  auto* content = new QWidget;
  auto* field = new QLineEdit(content);
  field->setAccessibleName(QStringLiteral("Search"));
  content->setMinimumSize(200, 600);
  area->setWidget(content);
  layout->addWidget(area);
  window.resize(300, 200);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  area->setFocus(Qt::TabFocusReason);

  QAccessibleInterface* region = QAccessible::queryAccessibleInterface(area);
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->role(), QAccessible::Pane);
  EXPECT_EQ(region->text(QAccessible::Name), QStringLiteral("Capture Overview"));
  EXPECT_TRUE(region->state().focused);
  EXPECT_TRUE(region->state().focusable);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(area->viewport())->state().focused);
  bool holdsTheField = false;
  for (QAccessibleInterface* up = QAccessible::queryAccessibleInterface(field); up; up = up->parent())
    holdsTheField = holdsTheField || up == region;
  EXPECT_TRUE(holdsTheField) << "the field lies inside the region";
}

// The wheel over a picker the user has not focused scrolls the page; once focused, it picks.
TEST(ControlAccessibility, TheWheelPicksOnlyInAFocusedPickerAndOtherwiseScrollsThePage) {
  QScrollArea page;
  page.resize(300, 200);
  auto* content = new QWidget;
  content->setFixedSize(280, 1000);
  // Where the user's focus is.
  auto* field = new QLineEdit(content);
  field->move(10, 10);
  auto* picker = new NimbraPicker(content);
  picker->addItems({QStringLiteral("Full"), QStringLiteral("Metadata only"), QStringLiteral("None")});
  picker->move(10, 60);
  page.setWidget(content);
  page.show();
  page.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
  field->setFocus();

  test::turnWheel(picker, -1);
  EXPECT_EQ(picker->currentIndex(), 0);
  EXPECT_FALSE(picker->hasFocus());
  EXPECT_GT(page.verticalScrollBar()->value(), 0);

  page.verticalScrollBar()->setValue(0);
  picker->setFocus(Qt::TabFocusReason);
  test::turnWheel(picker, -1);
  EXPECT_EQ(picker->currentIndex(), 1);
  EXPECT_EQ(page.verticalScrollBar()->value(), 0);
}

// A label that paints captured text itself and leaves its text property empty: a screen reader
// finds an unnamed text.
class PaintedLabel : public QLabel {
 public:
  explicit PaintedLabel(QWidget* parent) : QLabel(parent) { setMinimumSize(200, 20); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).drawText(rect(), QStringLiteral("GET /hello.json HTTP/1.1")); }
};

// The toolkit's own check box interface, put back in front for one widget: its Toggle flips the
// state without the click, which the window checks must catch.
class BypassingToggle : public QAccessibleWidget {
 public:
  explicit BypassingToggle(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::CheckBox) {}
  QAccessible::State state() const override {
    auto state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = static_cast<QAbstractButton*>(widget())->isChecked();
    return state;
  }
  QStringList actionNames() const override { return {toggleAction()}; }
  void doAction(const QString&) override { static_cast<QAbstractButton*>(widget())->toggle(); }
};

QAccessibleInterface* bypassingFactory(const QString&, QObject* object) {
  auto* button = qobject_cast<QAbstractButton*>(object);
  if (!button || !button->property("bypassing").toBool()) return nullptr;
  return new BypassingToggle(button);
}

// The window checks find each fault on a small page and nothing on its sound twin.
TEST(WidgetTreeChecks, FindTogglesPastTheHandlerSilentTextsAndStrayWheelChanges) {
  installNimbraAccessibility();
  QAccessible::installFactory(&bypassingFactory);
  QScrollArea page;
  page.resize(400, 300);
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  GuardedSwitch sound(content);
  sound.control->setObjectName("sound switch");
  sound.control->setAccessibleName(QStringLiteral("Decryption"));
  GuardedSwitch bypassed(content);
  bypassed.control->setObjectName("bypassed switch");
  // Before the name, which makes the interface.
  bypassed.control->setProperty("bypassing", true);
  bypassed.control->setAccessibleName(QStringLiteral("Decryption"));
  auto* label = new QLabel(QStringLiteral("Captured"), content);
  auto* painted = new PaintedLabel(content);
  painted->setObjectName("painted label");
  auto* silent = new QWidget(content);
  silent->setObjectName("silent text");
  setNimbraAccessible(silent, QAccessible::StaticText, QString());
  auto* spoken = new QWidget(content);
  spoken->setObjectName("spoken text");
  setNimbraAccessible(spoken, QAccessible::StaticText, QStringLiteral("GET /hello.json HTTP/1.1"));
  auto* plain = new QComboBox(content);
  plain->setObjectName("plain picker");
  auto* guarded = new NimbraPicker(content);
  guarded->setObjectName("guarded picker");
  for (auto* picker : std::initializer_list<QComboBox*>{plain, guarded}) {
    picker->addItems({QStringLiteral("Full"), QStringLiteral("None")});
    picker->setAccessibleName(QStringLiteral("Default action"));
  }
  for (QWidget* widget : std::initializer_list<QWidget*>{sound.control, bypassed.control, label, painted, silent, spoken,
                                                         plain, guarded})
    layout->addWidget(widget);
  layout->addSpacing(800);
  page.setWidget(content);
  page.show();
  page.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page));

  const QStringList toggles = test::bypassingToggles(&page);
  ASSERT_EQ(toggles.size(), 1) << toggles.join(u'\n').toStdString();
  EXPECT_TRUE(toggles[0].contains("bypassed switch")) << toggles[0].toStdString();
  EXPECT_EQ(sound.confirmationsAsked, 2) << "the sound switch was toggled twice, through its handler";
  EXPECT_FALSE(sound.control->isChecked());
  EXPECT_EQ(bypassed.clicks, 0);

  const QStringList texts = test::unreadableTexts(&page);
  ASSERT_EQ(texts.size(), 2) << texts.join(u'\n').toStdString();
  EXPECT_TRUE(texts[0].contains("painted label")) << texts[0].toStdString();
  EXPECT_TRUE(texts[1].contains("silent text")) << texts[1].toStdString();

  const QStringList wheel = test::strayWheelChanges(&page);
  ASSERT_EQ(wheel.size(), 2) << wheel.join(u'\n').toStdString();
  EXPECT_TRUE(wheel[0].contains("plain picker") && wheel[1].contains("plain picker")) << wheel.join(u'\n').toStdString();
  QAccessible::removeFactory(&bypassingFactory);
}

// The toolkit's own combo box interface, put back in front for one widget: it has no text, so a
// screen reader on the desktop bus finds no choice to read.
QAccessibleInterface* textlessPickerFactory(const QString&, QObject* object) {
  auto* picker = qobject_cast<QComboBox*>(object);
  if (!picker || !picker->property("textless").toBool()) return nullptr;
  return new QAccessibleWidget(picker, QAccessible::ComboBox);
}

TEST(WidgetTreeChecks, FindUnreadableChoicesLabelsHidingTheirTextAndItemsWithoutSelection) {
  installNimbraAccessibility();
  QAccessible::installFactory(&textlessPickerFactory);
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* sound = new NimbraPicker(&page);
  sound->setAccessibleName(QStringLiteral("Default action"));
  auto* textless = new NimbraPicker(&page);
  textless->setObjectName("textless picker");
  textless->setProperty("textless", true);
  textless->setAccessibleName(QStringLiteral("Default action"));
  for (auto* picker : {sound, textless}) {
    picker->addItems({QStringLiteral("Full"), QStringLiteral("None")});
    layout->addWidget(picker);
  }
  auto* commands = new QLabel(QStringLiteral("sudo update-ca-certificates"), &page);
  commands->setObjectName("renamed label");
  commands->setAccessibleName(QStringLiteral("Run these commands"));
  auto* value = new QLabel(QStringLiteral("100 MB"), &page);
  value->setAccessibleName(QStringLiteral("JSONL limit 100 MB"));
  auto* tabs = new QWidget(&page);
  setNimbraAccessible(tabs, QAccessible::PageTabList, QString());
  auto* tabRow = new QHBoxLayout(tabs);
  auto* chosen = new NimbraButton(NimbraButton::Kind::secondary, QStringLiteral("Capture"), tabs);
  auto* other = new NimbraButton(NimbraButton::Kind::secondary, QStringLiteral("Sessions"), tabs);
  auto* plain = new NimbraButton(NimbraButton::Kind::secondary, QStringLiteral("Rules"), tabs);
  plain->setObjectName("plain tab");
  for (auto* tab : {chosen, other, plain}) {
    setNimbraAccessible(tab, QAccessible::PageTab, QString());
    tabRow->addWidget(tab);
  }
  setNimbraAccessibleSelected(chosen, true);
  setNimbraAccessibleSelected(other, false);
  for (QWidget* widget : std::initializer_list<QWidget*>{commands, value, tabs}) layout->addWidget(widget);
  page.show();

  const QStringList pickers = test::pickersWithoutReadableChoice(&page);
  ASSERT_EQ(pickers.size(), 1) << pickers.join(u'\n').toStdString();
  EXPECT_TRUE(pickers[0].contains("textless picker")) << pickers[0].toStdString();
  const QStringList labels = test::labelsHidingTheirText(&page);
  ASSERT_EQ(labels.size(), 1) << labels.join(u'\n').toStdString();
  EXPECT_TRUE(labels[0].contains("renamed label")) << labels[0].toStdString();
  QStringList items = test::itemsWithoutSelection(&page);
  ASSERT_EQ(items.size(), 1) << items.join(u'\n').toStdString();
  EXPECT_TRUE(items[0].contains("not selectable") && items[0].contains("plain tab")) << items[0].toStdString();
  setNimbraAccessibleSelected(plain, true);
  items = test::itemsWithoutSelection(&page);
  ASSERT_EQ(items.size(), 1) << items.join(u'\n').toStdString();
  EXPECT_TRUE(items[0].contains("a second selected item")) << items[0].toStdString();
  QAccessible::removeFactory(&textlessPickerFactory);
}

// A region named only while the keyboard is on it, as the certificates page's is.
class NamedWhileFocused final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
      static_cast<QWidget*>(watched)->setAccessibleName(event->type() == QEvent::FocusIn ? QStringLiteral("Certificates")
                                                                                          : QString());
    return false;
  }
};

// Tab stops on a scroll area so the keyboard can scroll it; a screen reader then announces it, so
// it needs a name like any control, at least while the keyboard is on it. One that never takes the
// focus is only a container.
TEST(WidgetTreeChecks, AScrollAreaTabStopsAtNeedsAName) {
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* unnamed = new QScrollArea(&page);
  unnamed->setObjectName("unnamed area");
  auto* named = new QScrollArea(&page);
  named->setAccessibleName(QStringLiteral("Capture Overview"));
  auto* container = new QScrollArea(&page);
  container->setFocusPolicy(Qt::NoFocus);
  auto* namedAtItsStop = new QScrollArea(&page);
  namedAtItsStop->installEventFilter(new NamedWhileFocused(namedAtItsStop));
  for (auto* area : {unnamed, named, container, namedAtItsStop}) {
    area->setWidget(new QLabel(QStringLiteral("Captured")));
    layout->addWidget(area);
  }
  page.show();

  const QStringList unnamedControls = test::unnamedControls(&page);
  ASSERT_EQ(unnamedControls.size(), 1) << unnamedControls.join(u'\n').toStdString();
  EXPECT_TRUE(unnamedControls[0].contains("unnamed area")) << unnamedControls[0].toStdString();
}

}  // namespace
}  // namespace nimbra
