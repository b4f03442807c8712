#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "tests/support/ui/WheelSteps.h"
#include "tests/support/ui/WidgetTreeChecks.h"
#include "ui/kit/NimbraAccessibility.h"
#include "ui/kit/NimbraButton.h"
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
  auto* box = new QCheckBox(QStringLiteral("Remember"), &window);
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
      {button, QAccessible::Button, "Apply", kPress, false},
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

// Tab stops on a scroll area so the keyboard can scroll it; a screen reader then announces it, so
// it needs a name like any control. One that never takes the focus is only a container.
TEST(WidgetTreeChecks, AScrollAreaTabStopsAtNeedsAName) {
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* unnamed = new QScrollArea(&page);
  unnamed->setObjectName("unnamed area");
  auto* named = new QScrollArea(&page);
  named->setAccessibleName(QStringLiteral("Capture Overview"));
  auto* container = new QScrollArea(&page);
  container->setFocusPolicy(Qt::NoFocus);
  for (auto* area : {unnamed, named, container}) {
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
