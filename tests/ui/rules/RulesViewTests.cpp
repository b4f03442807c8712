#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <functional>
#include <ranges>
#include <tuple>

#include <QAccessible>
#include <QComboBox>
#include <QKeyEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include "app/Debounce.h"
#include "app/NimbraAppModel.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "tests/support/ui/ControlOperations.h"
#include "tests/support/ui/WheelSteps.h"
#include "tests/support/ui/WidgetTreeChecks.h"
#include "tests/ui/rules/FakePageHost.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/NimbraSwitch.h"
#include "ui/kit/NimbraToastCard.h"
#include "ui/kit/NimbraToastPresenter.h"
#include "ui/rules/RuleEditorPane.h"
#include "ui/rules/RuleEditorPlaceholder.h"
#include "ui/rules/RuleListHeader.h"
#include "ui/rules/RuleRow.h"
#include "ui/rules/RuleRowsView.h"
#include "ui/rules/RuleSearchField.h"
#include "ui/rules/RuleSetCard.h"
#include "ui/rules/RuleSetColumn.h"
#include "ui/rules/RuleTable.h"
#include "ui/rules/RulesImportGuideOverlay.h"
#include "ui/rules/RulesPageController.h"
#include "ui/rules/RulesView.h"

namespace nimbra {
namespace {

using Set = RuleSetCategory;

// Rules "r001.example" to "r120.example" and so on, every one in the custom set, in order.
std::vector<CaptureRuleDraft> numberedRules(int count) {
  std::vector<CaptureRuleDraft> rules;
  for (int i = 1; i <= count; ++i) {
    rules.push_back(
        CaptureRuleDraft::make("tcp", "domain", QString::asprintf("r%03d.example", i).toStdString(), CaptureAction::full));
  }
  return rules;
}

// The rule the keyboard is on: the rule of the row that has the focus, itself or in a control.
std::string keyboardRule() {
  for (QWidget* at = QApplication::focusWidget(); at; at = at->parentWidget())
    if (auto* row = qobject_cast<RuleRow*>(at)) return row->rule().value;
  return "<not in a row>";
}

// A screen reader's "N of M" for an item: its place among its parent's children, and their number.
std::string placeOf(QWidget* item) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
  QAccessibleInterface* parent = accessible ? accessible->parent() : nullptr;
  if (!parent) return "<no parent>";
  return std::to_string(parent->indexOfChild(accessible) + 1) + " of " + std::to_string(parent->childCount());
}

// Each event that reaches the bus as "type name", one a line, for messages.
std::string busEventsText(const test::AccessibilityEventRecorder& recorder) {
  std::string text;
  for (const auto& event : recorder.busEvents()) {
    if (!text.empty()) text += '\n';
    text += (event.type == QAccessible::Focus ? std::string("Focus") : QString::number(int(event.type), 16).toStdString()) +
            " " + event.name.toStdString();
  }
  return text;
}

// Each event about an object a screen reader was told of before under another name, with no news
// of its renaming in between: a screen reader keeps the name it was told, and would read the old
// one. As "name told, then name now", one a line.
std::string namesKeptWrong(const std::vector<test::AccessibilityEventRecorder::Event>& events) {
  std::map<QAccessible::Id, QString> told;
  std::string wrong;
  for (const auto& event : events) {
    if (!test::AccessibilityEventRecorder::reachesTheBus(event) || event.id == 0) continue;
    const auto known = told.find(event.id);
    if (known != told.end() && event.type != QAccessible::NameChanged && known->second != event.name)
      wrong += known->second.toStdString() + ", then " + event.name.toStdString() + "\n";
    told[event.id] = event.name;
  }
  return wrong;
}

class RulesViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model = environment.makeModel();
    makeView();
  }

  void makeView() {
    view.reset();
    view = std::make_unique<RulesView>(NimbraPageContext{*model, host, *environment.scheduler}, nullptr);
    view->resize(1000, 760);
    view->show();
    QCoreApplication::processEvents();
  }

  // The page anew over a model anew, with nothing stored but `rules`.
  void freshPage(const std::vector<CaptureRuleDraft>& rules) {
    view.reset();
    model.reset();
    test::AppModelTestEnvironment::resetStandardSettings();
    model = environment.makeModel();
    ASSERT_TRUE(model->saveRules(rules));
    makeView();
  }

  // Everything a control of the page can change: the model's rules, default action and privacy
  // flag, the settings store, the page's selection and draft, the toast and the alert.
  std::string pageState() const {
    std::string state;
    for (const auto& rule : model->rules())
      state += rule.value + (rule.isEnabled ? " on " : " off ") + std::string(to_string(rule.action)) + "; ";
    state += "default " + std::string(to_string(model->defaultCaptureAction()));
    state += model->redactDecryptedPayloads() ? ", privacy on" : ", privacy off";
    state += "\nstored " + test::storedSettingsFile();
    const auto& controller = view->controller();
    state += "\nset " + std::to_string(static_cast<int>(controller.selectedRuleSet()));
    // Rules are named by their value: a new draft's identifier is new each time.
    std::string selected = controller.selectedRuleID() ? "unsaved" : "none";
    for (const auto& rule : model->rules())
      if (rule.id == controller.selectedRuleID()) selected = rule.value;
    state += ", selected " + selected;
    if (const auto& draft = controller.editingDraft()) {
      state += ", draft " + draft->transportProtocol + " " + draft->matchType + " " + draft->value + " " +
               std::string(to_string(draft->action));
    }
    state += ", deletion " + (controller.pendingRuleDeletion() ? std::string("pending") : std::string("none"));
    state += ", alert " + std::string(view->deletionAlert() && view->deletionAlert()->isVisible() ? "shown" : "none");
    state += ", toast " + toastTitle().toStdString();
    return state;
  }

  // The page anew with `rules` (the custom set shows them all), the window active, and the
  // keyboard brought into the list with Tab from the list header.
  void tabIntoRules(const std::vector<CaptureRuleDraft>& rules) {
    freshPage(rules);
    view->controller().selectRuleSet(Set::custom);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->listHeader()->deleteButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(keyboardRule(), rules.front().value);
  }

  // Down pressed or let go as the server stamps it, as a held key's repeats come: a release and a
  // press, or (`repeated`) marked as auto-repeat.
  void sendDown(QEvent::Type type, bool repeated, std::uint64_t serverTime) {
    QKeyEvent key(type, Qt::Key_Down, Qt::NoModifier, QString(), repeated);
    key.setTimestamp(serverTime);
    QApplication::sendEvent(QApplication::focusWidget(), &key);
    QCoreApplication::processEvents();
  }
  void pass(std::chrono::milliseconds time) {
    environment.advance(time);
    QCoreApplication::processEvents();
  }

  RuleRow* row(const std::string& id) const { return view->table()->rowsView()->rowWidget(id); }
  QString toastTitle() const {
    const auto toast = view->controller().toast();
    return toast ? toast->title : QString();
  }

  test::AppModelTestEnvironment environment;
  test::FakePageHost host;
  std::unique_ptr<NimbraAppModel> model;
  std::unique_ptr<RulesView> view;
};

TEST_F(RulesViewTest, RedrawsOnlyForItsFiveValuesAndItsOwnState) {
  const int start = view->refreshCount();
  emit model->sessionsChanged();
  emit model->statusChanged();
  emit model->captureSummaryChanged();
  emit model->trafficSamplesChanged();
  emit model->changed();
  EXPECT_EQ(view->refreshCount(), start) << "sessions, statistics and capture state do not concern the page";

  const struct {
    const char* name;
    std::function<void()> change;
  } changes[] = {
      {"rules", [&] { ASSERT_TRUE(model->saveRules({CaptureRuleDraft::make("tcp", "domain", "a.example", CaptureAction::none)})); }},
      {"default action", [&] { model->setDefaultCaptureAction(CaptureAction::metadata); }},
      {"privacy", [&] { model->setRedactDecryptedPayloads(true); }},
      {"language", [&] { emit model->appliedInterfaceLanguageChanged(); }},
      {"page state", [&] { view->controller().selectRuleSet(Set::bypass); }},
  };
  for (const auto& c : changes) {
    const int before = view->refreshCount();
    c.change();
    EXPECT_GT(view->refreshCount(), before) << c.name;
  }
  EXPECT_EQ(view->ruleSetColumn()->card(Set::bypass)->countText(), "1 条");

  // The status bar's rules button while the page is shown.
  host.raiseRulesPageToastSignal();
  EXPECT_EQ(toastTitle(), "已在规则页面");
}

TEST_F(RulesViewTest, AFreshPageShowsThePrivacySetAndThePickerOnlyForDefaultCapture) {
  auto* header = view->listHeader();
  EXPECT_TRUE(header->privacySwitch()->isVisibleTo(view.get()));
  EXPECT_FALSE(header->defaultActionPicker()->isVisibleTo(view.get()));
  EXPECT_TRUE(view->editorPlaceholder()->isVisibleTo(view.get()));
  EXPECT_TRUE(view->table()->isShowingEmptyState());

  model->setDefaultCaptureAction(CaptureAction::metadata);
  QTest::mouseClick(view->ruleSetColumn()->card(Set::defaultCapture), Qt::LeftButton);
  EXPECT_EQ(view->controller().selectedRuleSet(), Set::defaultCapture);
  EXPECT_TRUE(header->defaultActionPicker()->isVisibleTo(view.get()));
  EXPECT_FALSE(header->privacySwitch()->isVisibleTo(view.get()));
  EXPECT_EQ(header->defaultActionPicker()->currentText(), "仅元数据");
  EXPECT_TRUE(view->ruleSetColumn()->card(Set::defaultCapture)->setSwitch()->isChecked());

  QTest::mouseClick(view->ruleSetColumn()->card(Set::development), Qt::LeftButton);
  EXPECT_FALSE(header->defaultActionPicker()->isVisibleTo(view.get()));
  EXPECT_FALSE(header->privacySwitch()->isVisibleTo(view.get()));
}

// A picker or switch that answered its own refresh would save, toast, and fight the model.
TEST_F(RulesViewTest, PickersAndSwitchesAnswerOnlyTheUser) {
  view->controller().selectRuleSet(Set::defaultCapture);
  auto* picker = view->listHeader()->defaultActionPicker();
  model->setDefaultCaptureAction(CaptureAction::none);
  model->setRedactDecryptedPayloads(true);
  EXPECT_EQ(picker->currentText(), "不记录");
  EXPECT_FALSE(view->controller().toast());
  EXPECT_FALSE(UserDefaults::standard().stringValue(TunnelManager::kDefaultCaptureActionKey));

  emit picker->activated(picker->findText("仅元数据"));
  EXPECT_EQ(model->defaultCaptureAction(), CaptureAction::metadata);
  EXPECT_EQ(UserDefaults::standard().stringValue(TunnelManager::kDefaultCaptureActionKey), "metadata");
  EXPECT_EQ(toastTitle(), "默认操作已更新");

  auto* defaultSwitch = view->ruleSetColumn()->card(Set::defaultCapture)->setSwitch();
  QTest::mouseClick(defaultSwitch, Qt::LeftButton);
  EXPECT_EQ(model->defaultCaptureAction(), CaptureAction::none);
  EXPECT_FALSE(defaultSwitch->isChecked());
}

// Each kind of control on the page does the same clicked and operated by a screen reader: the
// same rules, default action and privacy flag, the same stored settings, the same selection,
// toast or deletion alert. Before, a switch's Toggle only flipped the switch.
TEST_F(RulesViewTest, AccessibleActionsChangeWhatClicksChange) {
  const std::vector<CaptureRuleDraft> rules = {
      CaptureRuleDraft::make("tcp", "suffix", "a.example", CaptureAction::metadata),
      CaptureRuleDraft::make("tcp", "suffix", "b.example", CaptureAction::metadata),
  };
  const struct {
    const char* control;
    Set set;
    bool selectFirstRule;
    std::function<QWidget*()> find;
    std::function<void()> then;  // what the user does next, the same after either way
  } cases[] = {
      {"privacy switch in the list header", Set::privacy, false, [&] { return view->listHeader()->privacySwitch(); }, nullptr},
      {"default capture card's switch", Set::privacy, false,
       [&] { return view->ruleSetColumn()->card(Set::defaultCapture)->setSwitch(); }, nullptr},
      {"rule set card", Set::privacy, false, [&] { return view->ruleSetColumn()->card(Set::bypass); }, nullptr},
      {"rule row", Set::privacy, false, [&] { return row(rules[1].id); }, nullptr},
      {"rule row's switch", Set::privacy, false, [&] { return row(rules[0].id)->enabledSwitch(); }, nullptr},
      {"move down button", Set::privacy, false, [&] { return row(rules[0].id)->moveDownButton(); }, nullptr},
      {"copy button without a selection", Set::privacy, false, [&] { return view->listHeader()->duplicateButton(); }, nullptr},
      {"delete button, which asks first", Set::privacy, true, [&] { return view->listHeader()->deleteButton(); }, nullptr},
      {"new rule in the placeholder", Set::privacy, false, [&] { return view->editorPlaceholder()->newRuleButton(); }, nullptr},
      {"default action picker, then a choice in its list", Set::defaultCapture, false,
       [&] { return view->listHeader()->defaultActionPicker(); },
       [&] { EXPECT_TRUE(test::chooseInOpenList(view->listHeader()->defaultActionPicker(), "不记录")); }},
      {"rule editor's action picker, then a choice in its list", Set::privacy, true,
       [&] { return view->editor()->actionPicker(); },
       [&] { EXPECT_TRUE(test::chooseInOpenList(view->editor()->actionPicker(), "完整记录")); }},
  };
  for (const auto& c : cases) {
    const auto fresh = [&] {
      freshPage(rules);
      view->controller().selectRuleSet(c.set);
      if (c.selectFirstRule) view->controller().selectRule(rules[0]);
    };
    const auto outcomes = test::operateBothWays(fresh, c.find, c.then, [&] { return pageState(); });
    ASSERT_TRUE(outcomes.found) << c.control;
    EXPECT_EQ(outcomes.afterClick, outcomes.afterAccessibleAction) << c.control;
    EXPECT_NE(outcomes.afterClick, outcomes.before) << c.control << ": the control did something";
  }
}

// A wheel step over a control the user has not focused, the way scrolling the page passes over
// it, changes nothing and scrolls what the control sits in. Before, a step over the default
// action picker stored another default action and showed "默认操作已更新".
TEST_F(RulesViewTest, TheWheelOverAnUnfocusedControlScrollsInsteadOfChangingIt) {
  // Enough privacy rules for the table to scroll.
  std::vector<CaptureRuleDraft> rules;
  for (const char* value : {"a.example", "b.example", "c.example", "d.example", "e.example", "f.example"})
    rules.push_back(CaptureRuleDraft::make("tcp", "suffix", value, CaptureAction::metadata));
  freshPage(rules);
  view->resize(1000, 520);
  const struct {
    const char* control;
    Set set;
    std::function<QWidget*()> find;
  } cases[] = {
      {"default action picker", Set::defaultCapture, [&] { return view->listHeader()->defaultActionPicker(); }},
      {"rule editor's protocol picker", Set::privacy, [&] { return view->editor()->protocolPicker(); }},
      {"rule editor's match type picker", Set::privacy, [&] { return view->editor()->matchTypePicker(); }},
      {"rule editor's action picker", Set::privacy, [&] { return view->editor()->actionPicker(); }},
      {"privacy switch in the list header", Set::privacy, [&] { return view->listHeader()->privacySwitch(); }},
      {"default capture card's switch", Set::privacy,
       [&] { return view->ruleSetColumn()->card(Set::defaultCapture)->setSwitch(); }},
      {"rule row's switch", Set::privacy, [&] { return row(rules[0].id)->enabledSwitch(); }},
  };
  for (const auto& c : cases) {
    view->controller().selectRuleSet(c.set);
    if (c.set == Set::privacy) view->controller().selectRule(rules[0]);
    QCoreApplication::processEvents();
    QWidget* widget = c.find();
    ASSERT_TRUE(widget && widget->isVisibleTo(view.get())) << c.control;
    test::scrollToTop(widget);
    const std::string before = pageState();
    const std::vector<int> positions = test::scrollPositions(widget);
    test::turnWheel(widget, -1);
    EXPECT_EQ(pageState(), before) << c.control;
    EXPECT_FALSE(widget->hasFocus()) << c.control;
    const std::vector<int> scrolled = test::scrollPositions(widget);
    EXPECT_TRUE(std::ranges::any_of(std::views::iota(std::size_t{0}, scrolled.size()),
                                    [&](std::size_t i) { return scrolled[i] > positions[i]; }))
        << c.control << ": the page (or the table) scrolls";
  }
  view->controller().selectRuleSet(Set::defaultCapture);
  // Focused by the user, the picker takes the wheel: that is a deliberate act.
  auto* picker = view->listHeader()->defaultActionPicker();
  picker->setFocus(Qt::TabFocusReason);
  test::turnWheel(picker, -1);
  EXPECT_EQ(model->defaultCaptureAction(), CaptureAction::metadata);
  EXPECT_EQ(toastTitle(), "默认操作已更新");
}

// Assistive technology finds the picker by its label and hears the chosen action as its value.
TEST_F(RulesViewTest, TheDefaultActionPickerIsFoundByItsLabel) {
  model->setDefaultCaptureAction(CaptureAction::metadata);
  view->controller().selectRuleSet(Set::defaultCapture);
  for (const auto& [language, label, value] : {std::tuple{"zh-Hans", "默认操作", "仅元数据"},
                                               std::tuple{"en", "Default action", "Metadata only"}}) {
    setInterfaceLanguage(language);
    emit model->appliedInterfaceLanguageChanged();
    QAccessibleInterface* picker = test::findAccessible(QAccessible::queryAccessibleInterface(view.get()), label);
    ASSERT_TRUE(picker) << language;
    EXPECT_EQ(picker->object(), view->listHeader()->defaultActionPicker()) << language;
    EXPECT_EQ(picker->role(), QAccessible::ComboBox) << language;
    EXPECT_EQ(picker->text(QAccessible::Value), value) << language;
  }
  setInterfaceLanguage("zh-Hans");
}

TEST_F(RulesViewTest, TheDeletionAlertKeepsTheRuleOnReturnAndDeletesOnlyWhenAsked) {
  const auto rule = CaptureRuleDraft::make("tcp", "domain", "example.com", CaptureAction::metadata);
  ASSERT_TRUE(model->saveRules({rule}));
  QTest::mouseClick(row(rule.id), Qt::LeftButton, {}, QPoint(300, 20));
  ASSERT_EQ(view->controller().selectedRuleID(), rule.id);

  view->listHeader()->deleteButton()->click();
  QMessageBox* alert = view->deletionAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->informativeText(), "确定删除“TCP example.com”吗？规则顺序会自动更新。");
  QTest::keyClick(alert, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(model->rules().size(), 1u);
  EXPECT_FALSE(view->controller().pendingRuleDeletion());

  view->listHeader()->deleteButton()->click();
  alert = view->deletionAlert();
  ASSERT_TRUE(alert);
  QAbstractButton* remove = nullptr;
  for (auto* button : alert->buttons())
    if (alert->buttonRole(button) == QMessageBox::DestructiveRole) remove = button;
  ASSERT_TRUE(remove);
  remove->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(model->rules().empty());
  EXPECT_TRUE(view->table()->isShowingEmptyState());
  EXPECT_EQ(toastTitle(), "规则已删除");
}

// After a deletion the keyboard is on the rule that took the deleted one's place (the one before
// it after the last), read as that rule; with no rule left in the set, on the set. It never lands
// on a part of the page a screen reader cannot name.
TEST_F(RulesViewTest, DeletingARuleLeavesTheKeyboardOnTheRuleThatTookItsPlace) {
  const auto a = CaptureRuleDraft::make("tcp", "domain", "a.example", CaptureAction::metadata);
  const auto b = CaptureRuleDraft::make("tcp", "domain", "b.example", CaptureAction::metadata);
  const auto c = CaptureRuleDraft::make("tcp", "domain", "c.example", CaptureAction::metadata);
  freshPage({a, b, c});
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  test::AccessibilityEventRecorder recorder;
  const auto deleteWithKeyboard = [&](const CaptureRuleDraft& rule) {
    RuleRow* shown = row(rule.id);
    ASSERT_TRUE(shown);
    shown->setFocus(Qt::TabFocusReason);
    QTest::keyClick(shown, Qt::Key_Space);  // selects it
    ASSERT_EQ(view->controller().selectedRuleID(), rule.id);
    view->listHeader()->deleteButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view->listHeader()->deleteButton(), Qt::Key_Space);
    QMessageBox* alert = view->deletionAlert();
    ASSERT_TRUE(alert);
    for (auto* button : alert->buttons())
      if (alert->buttonRole(button) == QMessageBox::DestructiveRole) button->click();
    QCoreApplication::processEvents();
    QApplication::setActiveWindow(view.get());
    QCoreApplication::processEvents();
  };
  const struct {
    const CaptureRuleDraft& deleted;
    const CaptureRuleDraft* next;  // none: the set's card
  } steps[] = {{b, &c}, {c, &a}, {a, nullptr}};
  for (const auto& step : steps) {
    recorder.clear();
    deleteWithKeyboard(step.deleted);
    const std::string what = "after deleting " + step.deleted.value;
    QWidget* focus = view->focusWidget();
    ASSERT_TRUE(focus) << what;
    if (step.next) {
      EXPECT_EQ(focus, row(step.next->id)) << what << ": the keyboard is on " << test::describeWidget(focus).toStdString();
      EXPECT_EQ(QAccessible::queryAccessibleInterface(focus)->role(), QAccessible::ListItem) << what;
    } else {
      EXPECT_EQ(focus, view->ruleSetColumn()->card(Set::privacy)) << what << ": " << test::describeWidget(focus).toStdString();
    }
    const auto focused = recorder.focusEvents();
    ASSERT_FALSE(focused.empty()) << what;
    EXPECT_EQ(focused.back().object, focus) << what;
    EXPECT_NE(focused.back().role, QAccessible::Client) << what;
  }
  EXPECT_TRUE(model->rules().empty());
}

// Every stop of the keyboard on the page is read as something: the rule list, which Tab stops at
// to scroll, is a region named by its set, not a nameless filler.
TEST_F(RulesViewTest, EveryKeyboardStopIsReadAsSomething) {
  freshPage({CaptureRuleDraft::make("tcp", "domain", "a.example", CaptureAction::metadata),
             CaptureRuleDraft::make("tcp", "domain", "b.example", CaptureAction::metadata)});
  view->controller().selectRule(model->rules().front());
  QCoreApplication::processEvents();
  EXPECT_EQ(test::rolelessTabStops(view.get()).join(u'\n').toStdString(), "");
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view->table()->rowsView());
  EXPECT_EQ(list->role(), QAccessible::Pane);
  EXPECT_EQ(list->text(QAccessible::Name), "隐私保护");
}

// Text put into a field without a key (a screen reader's paste, voice control, a script through
// the editable text of assistive technology) is an edit like typing: the search filters, and the
// editor's verdict and its save button follow the value.
TEST_F(RulesViewTest, TextPutInThroughAssistiveTechnologyCountsAsAnEdit) {
  const auto a = CaptureRuleDraft::make("tcp", "domain", "a.example", CaptureAction::metadata);
  const auto b = CaptureRuleDraft::make("tcp", "domain", "b.example", CaptureAction::metadata);
  freshPage({a, b});
  const auto editable = [](QWidget* field) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
    return accessible ? accessible->editableTextInterface() : nullptr;
  };
  const auto visibleValues = [&] {
    std::string values;
    for (const auto& rule : view->controller().visibleRules()) values += rule.value + " ";
    return values;
  };
  QAccessibleEditableTextInterface* search = editable(view->searchField()->lineEdit());
  ASSERT_TRUE(search);
  search->replaceText(0, -1, QStringLiteral("b.ex"));
  EXPECT_EQ(visibleValues(), "b.example ");
  search->deleteText(0, -1);
  EXPECT_EQ(visibleValues(), "a.example b.example ") << "emptied without a key, the search shows the set again";
  search->insertText(0, QStringLiteral("a."));
  EXPECT_EQ(visibleValues(), "a.example ");
  search->deleteText(0, -1);

  view->controller().selectRule(a);
  QCoreApplication::processEvents();
  RuleEditorPane* editor = view->editor();
  QAccessibleEditableTextInterface* value = editable(editor->valueField());
  ASSERT_TRUE(value);
  ASSERT_TRUE(editor->saveButton()->isEnabled());
  value->replaceText(0, -1, QStringLiteral("bad_label.example"));
  EXPECT_EQ(view->controller().editingDraft()->value, "bad_label.example");
  EXPECT_EQ(editor->validationText(), "抓包规则第 1 行无效：域名格式错误");
  EXPECT_FALSE(editor->saveButton()->isEnabled());
  value->deleteText(0, 4);
  EXPECT_EQ(editor->valueField()->text(), "label.example");
  EXPECT_EQ(view->controller().editingDraft()->value, "label.example");
  EXPECT_TRUE(editor->saveButton()->isEnabled()) << editor->validationText().toStdString();
  value->insertText(0, QStringLiteral("api."));
  EXPECT_EQ(view->controller().editingDraft()->value, "api.label.example");
  QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
  EXPECT_EQ(model->rules().front().value, "api.label.example");
}

// The rows change beneath the search field, which keeps the keyboard, so what the search finds is
// spoken as the session search speaks it: how many rules match, once the keys pause, from typing
// and from any other edit; with a query in place, another set is answered too. Cleared, the
// search says at once how many rules are shown again.
TEST_F(RulesViewTest, TheSearchSaysHowManyRulesMatchAndHowManyAreShownAgainOnceCleared) {
  freshPage({CaptureRuleDraft::make("tcp", "domain", "api.example.com", CaptureAction::metadata),
             CaptureRuleDraft::make("tcp", "suffix", "bank.example.org", CaptureAction::metadata),
             CaptureRuleDraft::make("tcp", "domain", "login.example.net", CaptureAction::metadata),
             CaptureRuleDraft::make("tcp", "domain", "bank.example.net", CaptureAction::none)});
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  QLineEdit* field = view->searchField()->lineEdit();
  field->setFocus(Qt::TabFocusReason);
  QAccessibleEditableTextInterface* editable = QAccessible::queryAccessibleInterface(field)->editableTextInterface();
  ASSERT_TRUE(editable);
  const auto type = [&](const char* keys) { QTest::keyClicks(field, QString::fromUtf8(keys)); };
  const auto erase = [&](int times) {
    for (int i = 0; i < times; ++i) QTest::keyClick(field, Qt::Key_Backspace);
  };
  const struct {
    const char* what;
    std::function<void()> act;
    QStringList spoken;
  } steps[] = {
      {"typing e", [&] { type("e"); }, {"3 个搜索结果"}},
      {"typing on while all three match", [&] { type("xample"); }, {"3 个搜索结果"}},
      {"typing on to one", [&] { type(".org"); }, {"1 个搜索结果"}},
      {"to none", [&] { type("x"); }, {"0 个搜索结果"}},
      {"back to one", [&] { erase(1); }, {"1 个搜索结果"}},
      {"a letter typed and taken back", [&] { type("x"); erase(1); }, {}},
      {"cleared key by key", [&] { erase(11); }, {"规则 3 条"}},
      {"blanks are no query", [&] { type("  "); }, {}},
      {"a query cleared before the keys paused", [&] { type("ban"); erase(5); }, {}},
      {"put in by assistive technology", [&] { editable->replaceText(0, -1, QStringLiteral("bank")); }, {"1 个搜索结果"}},
      {"another set for the same query", [&] { view->controller().selectRuleSet(Set::custom); }, {"2 个搜索结果"}},
      {"cleared by assistive technology", [&] { editable->deleteText(0, -1); }, {"规则 4 条"}},
      {"a set chosen without a query", [&] { view->controller().selectRuleSet(Set::bypass); }, {}},
  };
  for (const auto& step : steps) {
    test::AccessibilityEventRecorder recorder;
    step.act();
    QCoreApplication::processEvents();
    environment.advance(Debounce::kTypingPause);
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.announcements().join(u'|').toStdString(), step.spoken.join(u'|').toStdString()) << step.what;
  }
  EXPECT_EQ(QApplication::focusWidget(), field) << "the keyboard stays in the field";

  // The same answers in the interface's language, the singular where it has one.
  setInterfaceLanguage("en");
  emit model->appliedInterfaceLanguageChanged();
  test::AccessibilityEventRecorder recorder;
  editable->replaceText(0, -1, QStringLiteral("bank.example.net"));
  environment.advance(Debounce::kTypingPause);
  editable->deleteText(0, -1);
  QCoreApplication::processEvents();
  setInterfaceLanguage("zh-Hans");
  EXPECT_EQ(recorder.announcements(), QStringList({"1 result", "1 rule"}));
}

// Letters typed at a steady pace (125 ms apart) leave no pause between them: the count is not
// said between two keys, where the next key's echo would cut it off, but once after the last
// key, when the keys pause, although "b.example" has matched one rule since its second key.
TEST_F(RulesViewTest, TypingAtASteadyPaceSaysTheCountOnceAfterTheLastKey) {
  freshPage({CaptureRuleDraft::make("tcp", "domain", "a.example", CaptureAction::metadata),
             CaptureRuleDraft::make("tcp", "domain", "b.example", CaptureAction::metadata),
             CaptureRuleDraft::make("tcp", "suffix", "bank.example.org", CaptureAction::metadata)});
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  QLineEdit* field = view->searchField()->lineEdit();
  field->setFocus(Qt::TabFocusReason);
  test::AccessibilityEventRecorder recorder;
  const QString word = QStringLiteral("b.example");
  for (qsizetype i = 0; i < word.size(); ++i) {
    if (i > 0) environment.advance(std::chrono::milliseconds(125));
    QTest::keyClicks(field, word.mid(i, 1));
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(view->controller().visibleRules().size(), 1u);
  EXPECT_EQ(recorder.announcements().join(u'|').toStdString(), "") << "said between the keys";
  std::chrono::milliseconds waited{0};
  while (recorder.announcements().isEmpty() && waited < std::chrono::seconds(2)) {
    environment.advance(std::chrono::milliseconds(10));
    waited += std::chrono::milliseconds(10);
    QCoreApplication::processEvents();
  }
  EXPECT_GE(waited.count(), 300) << "the count came before the keys paused";
  EXPECT_LE(waited.count(), 500) << "the count came long after the last key";
  environment.advance(std::chrono::seconds(2));
  EXPECT_EQ(recorder.announcements().join(u'|').toStdString(), "1 个搜索结果");
}

// The list of rules holds exactly the rows it shows: a screen reader counts its items, and the
// count follows every deletion and every search, with each item one of the rules shown.
TEST_F(RulesViewTest, TheRuleListCountsTheRulesItShows) {
  const auto a = CaptureRuleDraft::make("tcp", "domain", "a.example", CaptureAction::metadata);
  const auto b = CaptureRuleDraft::make("tcp", "domain", "b.example", CaptureAction::metadata);
  const auto c = CaptureRuleDraft::make("tcp", "domain", "c.example", CaptureAction::metadata);
  freshPage({a, b, c});
  QWidget* rows = view->table()->rowsView()->viewport();
  const auto items = [&] {
    // Rows that leave go with the next turn of the event loop, before a screen reader asks again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rows);
    EXPECT_EQ(list->role(), QAccessible::List);
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i) names << list->child(i)->text(QAccessible::Name).section(u' ', 3, 3);
    return names.join(u' ').toStdString();
  };
  const auto deleteRule = [&](const CaptureRuleDraft& rule) {
    view->controller().selectRule(rule);
    view->listHeader()->deleteButton()->click();
    QMessageBox* alert = view->deletionAlert();
    ASSERT_TRUE(alert);
    for (auto* button : alert->buttons())
      if (alert->buttonRole(button) == QMessageBox::DestructiveRole) button->click();
    QCoreApplication::processEvents();
  };
  const struct {
    const char* what;
    std::function<void()> act;
    const char* listed;
  } steps[] = {
      {"at first", [] {}, "a.example b.example c.example"},
      {"a search for one", [&] { view->searchField()->lineEdit()->setText(QStringLiteral("b.")); }, "b.example"},
      {"the search cleared", [&] { view->searchField()->lineEdit()->clear(); }, "a.example b.example c.example"},
      {"b deleted", [&] { deleteRule(b); }, "a.example c.example"},
      {"c deleted", [&] { deleteRule(c); }, "a.example"},
      {"a deleted", [&] { deleteRule(a); }, ""},
  };
  for (const auto& step : steps) {
    step.act();
    QCoreApplication::processEvents();
    EXPECT_EQ(items(), step.listed) << step.what;
  }
}

// A screen reader tells a list's size and a row's place from the list's children. Only the rows
// in view are widgets, reused as the list scrolls; the list still has a child for every rule of
// the set, each where the rule lies, whether its row is drawn, scrolled to or reached by Tab.
TEST_F(RulesViewTest, TheRuleListTellsHowManyRulesItHoldsAndWhereEachLies) {
  std::vector<CaptureRuleDraft> rules;
  for (int i = 1; i <= 120; ++i)
    rules.push_back(CaptureRuleDraft::make("tcp", "domain", "r" + std::to_string(i) + ".example", CaptureAction::full));
  freshPage(rules);
  view->controller().selectRuleSet(Set::custom);
  QCoreApplication::processEvents();
  RuleRowsView* rowsView = view->table()->rowsView();
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rowsView->viewport());
  ASSERT_EQ(list->role(), QAccessible::List);
  const auto placeOf = [](QAccessibleInterface* item) {
    QAccessibleInterface* parent = item->parent();
    return parent ? parent->indexOfChild(item) : -1;
  };
  const auto valueOf = [](QAccessibleInterface* item) { return item->text(QAccessible::Name).section(u' ', 3, 3).toStdString(); };

  // Each child is its rule, at its place, in view or not.
  const auto checkChildren = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(list->childCount(), 120);
    for (int i = 0; i < 120; ++i) {
      QAccessibleInterface* child = list->child(i);
      ASSERT_TRUE(child) << i;
      EXPECT_EQ(child->role(), QAccessible::ListItem) << i;
      EXPECT_EQ(valueOf(child), rules[static_cast<std::size_t>(i)].value) << i;
      EXPECT_EQ(placeOf(child), i) << i;
      EXPECT_EQ(child->parent(), list) << i;
    }
  };
  checkChildren("at the top");
  QAccessibleInterface* farDown = list->child(100);
  EXPECT_TRUE(farDown->state().offscreen) << "a rule out of view reads as scrolled away";
  EXPECT_FALSE(list->child(0)->state().offscreen);

  // Scrolled to the end: the last rule's row widget is the list's last child.
  rowsView->verticalScrollBar()->setValue(rowsView->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  RuleRow* lastRow = rowsView->rowWidget(rules.back().id);
  ASSERT_TRUE(lastRow);
  QAccessibleInterface* last = QAccessible::queryAccessibleInterface(lastRow);
  EXPECT_EQ(placeOf(last), 119);
  EXPECT_EQ(list->child(119), last);
  EXPECT_EQ(last->text(QAccessible::Name), RuleRow::spokenRule(rules.back(), 120)) << "the row's own name";
  checkChildren("at the end");

  // Tab into the list, scrolled away from the rule chosen halfway down: the keyboard lands on that
  // rule, brought into view, told as its row, which says its place.
  view->controller().selectRule(rules[64]);
  rowsView->verticalScrollBar()->setValue(0);
  QCoreApplication::processEvents();
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  view->listHeader()->deleteButton()->setFocus(Qt::TabFocusReason);
  test::AccessibilityEventRecorder recorder;
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  auto* reached = qobject_cast<RuleRow*>(QApplication::focusWidget());
  ASSERT_TRUE(reached) << "Tab goes from the list header into the rows";
  EXPECT_EQ(reached->rule().id, rules[64].id);
  EXPECT_TRUE(rowsView->isRowInView(64));
  const auto focus = recorder.focusEvents();
  ASSERT_EQ(focus.size(), 1u);
  EXPECT_EQ(focus.back().object, reached);
  EXPECT_EQ(placeOf(QAccessible::queryAccessibleInterface(reached)), 64);

  // A screen reader's Press on a rule out of view selects it, as a click on its row does.
  farDown = list->child(10);
  ASSERT_TRUE(farDown->state().offscreen);
  ASSERT_TRUE(farDown->actionInterface());
  farDown->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QCoreApplication::processEvents();
  EXPECT_EQ(view->controller().selectedRuleID(), rules[10].id);
  EXPECT_TRUE(list->child(10)->state().selected);
  EXPECT_TRUE(rowsView->rowWidget(rules[10].id)) << "and brings it into view";
}

// The arrow keys, Page Up and Down, Home and End (with Ctrl too) move the keyboard from rule to
// rule through all 120: each key is a focus change to the rule's row, which the view brings into
// sight and which says its place in the whole list, so after every key the rule the keyboard is
// on is the one just told; at an end of the list nothing moves and nothing is told. Before, Down
// and Up scrolled a third of a row, PageDown scrolled and left the focus on a reused row that
// showed another rule, untold, and Home and End did nothing.
TEST_F(RulesViewTest, KeysMoveTheKeyboardFromRuleToRuleAndEachMoveIsToldWithItsPlace) {
  const auto rules = numberedRules(120);
  tabIntoRules(rules);
  RuleRowsView* rowsView = view->table()->rowsView();
  const int page = rowsView->rowsPerPage();
  ASSERT_EQ(page, 4) << "the rows area shows four whole rows";
  const struct {
    const char* key;
    Qt::Key code;
    Qt::KeyboardModifiers modifiers;
    int lands;
  } keys[] = {
      {"Down", Qt::Key_Down, {}, 1},
      {"Down", Qt::Key_Down, {}, 2},
      {"PageDown", Qt::Key_PageDown, {}, 2 + page},
      {"PageDown", Qt::Key_PageDown, {}, 2 + 2 * page},
      {"Up", Qt::Key_Up, {}, 1 + 2 * page},
      {"End", Qt::Key_End, {}, 119},
      {"Down at the end", Qt::Key_Down, {}, 119},
      {"PageUp", Qt::Key_PageUp, {}, 119 - page},
      {"Home", Qt::Key_Home, {}, 0},
      {"Up at the top", Qt::Key_Up, {}, 0},
      {"PageUp at the top", Qt::Key_PageUp, {}, 0},
      {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, 119},
      {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 0},
  };
  int at = 0;
  for (const auto& key : keys) {
    test::AccessibilityEventRecorder recorder;
    QTest::keyClick(QApplication::focusWidget(), key.code, key.modifiers);
    QCoreApplication::processEvents();
    const auto& rule = rules[static_cast<std::size_t>(key.lands)];
    auto* focused = qobject_cast<RuleRow*>(QApplication::focusWidget());
    ASSERT_TRUE(focused) << key.key << ": the keyboard is on " << test::describeWidget(QApplication::focusWidget()).toStdString();
    EXPECT_EQ(focused->rule().value, rule.value) << key.key;
    EXPECT_TRUE(rowsView->isRowInView(key.lands)) << key.key << ": the view follows the keyboard";
    EXPECT_EQ(placeOf(focused), std::to_string(key.lands + 1) + " of 120") << key.key;
    const auto told = recorder.focusEvents();
    if (key.lands == at) {
      EXPECT_TRUE(told.empty()) << key.key << ": " << recorder.focusNames().join(u", ").toStdString();
    } else {
      ASSERT_EQ(told.size(), 1u) << key.key << ": " << recorder.focusNames().join(u", ").toStdString();
      EXPECT_EQ(told.front().object, focused) << key.key;
      EXPECT_EQ(told.front().name, RuleRow::spokenRule(rule, key.lands + 1)) << key.key;
      // A screen reader works through every event before it speaks the focus: the new names of the
      // rows scrolled into view around the rule come after it.
      QStringList before;
      for (const auto& event : recorder.events()) {
        if (event.type == QAccessible::Focus) break;
        auto* widget = qobject_cast<QWidget*>(event.object.data());
        if (event.type == QAccessible::NameChanged && widget && widget != focused && !focused->isAncestorOf(widget))
          before << event.name;
      }
      EXPECT_EQ(before.join(u", ").toStdString(), "") << key.key;
    }
    at = key.lands;
  }
}

// Down held in the rule list moves the keyboard through the rules without telling anything: a
// screen reader stops its speech at each press the desktop hands it, and works through every event
// sent before it answers the next press, so each rule told, and each row renamed as it was reused,
// was work for nothing heard. The first press is told at once, as any press; from the first repeat
// on nothing is, whether the toolkit marks the repeats or hands them on as a release and a new
// press stamped alike (a repeat it got late), until the keys settle after the key's last release:
// then the rule the keyboard is on is told, once, with its place, and nothing else. A second press
// of the user's own, 35 ms after letting go, is heard at once. Before, about ten events went out
// at every repeat.
TEST_F(RulesViewTest, AHeldKeyTellsOnlyTheRuleItStopsOnOnceTheKeysSettle) {
  using namespace std::chrono_literals;
  const auto rules = numberedRules(120);
  tabIntoRules(rules);
  const auto toldRules = [](const test::AccessibilityEventRecorder& recorder) {
    QStringList names;
    for (const auto& event : recorder.focusEvents()) names << event.name;
    return names.join(u'\n').toStdString();
  };

  struct Case {
    const char* repeats;
    int splitEvery;  // every how many repeats one comes split (0: none)
    std::uint64_t pressAfterRelease;  // server time between a split repeat's release and press
  };
  std::uint64_t serverTime = 100'000;
  for (const Case& c : {Case{"marked as repeats", 0, 0}, Case{"each split", 1, 0}, Case{"now and then split, 2 ms apart", 2, 2}}) {
    SCOPED_TRACE(c.repeats);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    pass(1s);
    ASSERT_EQ(keyboardRule(), rules.front().value);

    test::AccessibilityEventRecorder recorder;
    sendDown(QEvent::KeyPress, false, serverTime);
    EXPECT_EQ(toldRules(recorder), RuleRow::spokenRule(rules[1], 2).toStdString()) << "the first press is told at once";
    recorder.clear();
    serverTime += 660;
    for (int i = 0; i < 10; ++i, serverTime += 40) {
      const bool split = c.splitEvery && i % c.splitEvery == 0;
      sendDown(QEvent::KeyRelease, !split, serverTime);
      sendDown(QEvent::KeyPress, !split, serverTime + (split ? c.pressAfterRelease : 0));
      pass(40ms);
    }
    EXPECT_EQ(keyboardRule(), rules[11].value);
    EXPECT_EQ(toldRules(recorder), "") << "no rule is told while the key is down";
    EXPECT_EQ(busEventsText(recorder), "") << "nothing is told while the key is down";

    sendDown(QEvent::KeyRelease, false, serverTime);
    pass(RuleRowsView::kKeysSettle - 1ms);
    EXPECT_EQ(busEventsText(recorder), "");
    pass(1ms);
    const auto told = recorder.focusEvents();
    ASSERT_EQ(told.size(), 1u) << toldRules(recorder);
    EXPECT_EQ(told.front().object, QApplication::focusWidget());
    EXPECT_EQ(told.front().name, RuleRow::spokenRule(rules[11], 12)) << "the rule the keyboard is on, with its place";
    EXPECT_EQ(placeOf(QApplication::focusWidget()), "12 of 120");
    pass(1s);
    EXPECT_EQ(recorder.focusEvents().size(), 1u) << "told once";
    EXPECT_EQ(busEventsText(recorder), "Focus " + RuleRow::spokenRule(rules[11], 12).toStdString()) << "and nothing else";
    serverTime += 5000;
  }

  test::AccessibilityEventRecorder recorder;
  sendDown(QEvent::KeyPress, false, serverTime);
  sendDown(QEvent::KeyRelease, false, serverTime + 70);
  sendDown(QEvent::KeyPress, false, serverTime + 105);
  EXPECT_EQ(toldRules(recorder),
            (RuleRow::spokenRule(rules[12], 13) + u'\n' + RuleRow::spokenRule(rules[13], 14)).toStdString());
  sendDown(QEvent::KeyRelease, false, serverTime + 170);
}

// The rows a held key reused for other rules took their new names untold: once the key is let go
// they are new objects to a screen reader, which kept the names it was told of the old ones, so each
// rule the keys reach afterwards is read by the name its row shows. The row the screen reader was
// last told of keeps its rule and its object through the hold. A hold where the keyboard cannot
// move (Down on the last rule) tells its rule again, on a row object of its own, the object the
// screen reader holds left as it was. Before, a reused row kept its object under its new name, and
// the rule told again was told on the object the screen reader held, made new under it.
TEST_F(RulesViewTest, AfterAHeldKeyEveryRuleIsReadByItsOwnNameAndTheObjectLastToldStays) {
  using namespace std::chrono_literals;
  const auto rules = numberedRules(120);
  tabIntoRules(rules);
  std::uint64_t serverTime = 100'000;
  const auto send = [&serverTime, this](QEvent::Type type, bool repeated) { sendDown(type, repeated, serverTime); };
  const auto press = [&](Qt::Key key) {
    QTest::keyClick(QApplication::focusWidget(), key);
    pass(1s);
  };
  // Down held through `repeats` repeats (split now and then into a release and a press stamped
  // alike), let go, and the keys left to settle. Returns what was told from the first repeat on.
  const auto holdDown = [&](test::AccessibilityEventRecorder& recorder, int repeats,
                            std::vector<test::AccessibilityEventRecorder::Event>& history) {
    send(QEvent::KeyPress, false);
    serverTime += 660;
    pass(660ms);
    history.insert(history.end(), recorder.events().begin(), recorder.events().end());
    recorder.clear();
    for (int i = 0; i < repeats; ++i, serverTime += 40) {
      send(QEvent::KeyRelease, i % 3 != 0);
      send(QEvent::KeyPress, i % 3 != 0);
      pass(40ms);
    }
    send(QEvent::KeyRelease, false);
    serverTime += 5000;
  };
  const auto objectOf = [](QWidget* widget) { return QAccessible::uniqueId(QAccessible::queryAccessibleInterface(widget)); };
  // Where a screen reader finds an object it holds among the list's items (-1: gone from them, a
  // dead object to it).
  const auto itemPlace = [](QAccessible::Id id) {
    QAccessibleInterface* held = QAccessible::accessibleInterface(id);
    QAccessibleInterface* parent = held ? held->parent() : nullptr;
    return parent ? parent->indexOfChild(held) : -1;
  };

  std::vector<test::AccessibilityEventRecorder::Event> history;
  test::AccessibilityEventRecorder recorder;
  for (int i = 0; i < 3; ++i) press(Qt::Key_Down);
  ASSERT_EQ(keyboardRule(), rules[3].value);

  holdDown(recorder, 12, history);
  EXPECT_EQ(busEventsText(recorder), "") << "nothing is told while the key is down";
  const QAccessible::Id heldByTheReader = history.back().type == QAccessible::Focus ? history.back().id : 0;
  ASSERT_NE(heldByTheReader, 0u) << "the first press of the hold was told";
  // A screen reader behind on a loaded machine reads that focus change, from the rule before, as
  // the key is let go.
  QAccessible::Id toldBefore = 0;
  for (const auto& event : history)
    if (event.type == QAccessible::Focus && event.id != heldByTheReader) toldBefore = event.id;
  pass(RuleRowsView::kKeysSettle + 1s);
  ASSERT_EQ(keyboardRule(), rules[16].value);
  EXPECT_EQ(busEventsText(recorder), "Focus " + RuleRow::spokenRule(rules[16], 17).toStdString());
  EXPECT_TRUE(QAccessible::accessibleInterface(heldByTheReader)) << "the object told before the hold stays";
  EXPECT_EQ(itemPlace(heldByTheReader), 4) << "among the list's items, where its rule lies";
  EXPECT_TRUE(QAccessible::accessibleInterface(toldBefore)) << "the object told before that stays";
  EXPECT_EQ(itemPlace(toldBefore), 3);
  EXPECT_EQ(recorder.busEventsAboutGoneObjects().join(u'\n').toStdString(), "");

  // Back up through the rows the hold reused, and down again.
  for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down}) press(key);
  ASSERT_EQ(keyboardRule(), rules[13].value);
  QStringList expected;
  for (const int at : {16, 15, 14, 13, 12, 13}) expected << RuleRow::spokenRule(rules[static_cast<std::size_t>(at)], at + 1);
  EXPECT_EQ(recorder.focusNames().join(u'\n').toStdString(), expected.join(u" (nimbra::RuleRow)\n").toStdString() + " (nimbra::RuleRow)");
  history.insert(history.end(), recorder.events().begin(), recorder.events().end());
  EXPECT_EQ(namesKeptWrong(history), "") << "read by a name its object was told of before";

  // Down held on the last rule: nothing moves, and the rule is told again once the key is let go.
  recorder.clear();
  press(Qt::Key_End);
  QWidget* last = QApplication::focusWidget();
  const QAccessible::Id toldAtTheEnd = objectOf(last);
  ASSERT_EQ(recorder.focusNames().join(u", ").toStdString(), RuleRow::spokenRule(rules[119], 120).toStdString() + " (nimbra::RuleRow)");
  holdDown(recorder, 6, history);
  EXPECT_EQ(busEventsText(recorder), "");
  pass(RuleRowsView::kKeysSettle + 1s);
  const auto told = recorder.focusEvents();
  ASSERT_EQ(told.size(), 1u) << recorder.focusNames().join(u", ").toStdString();
  EXPECT_EQ(told.front().name, RuleRow::spokenRule(rules[119], 120));
  EXPECT_EQ(told.front().object, QApplication::focusWidget());
  EXPECT_NE(told.front().id, toldAtTheEnd) << "told as a new object";
  // A screen reader takes an object of the same role and name at the same place on the screen for
  // the one it holds.
  QAccessibleInterface* before = QAccessible::accessibleInterface(toldAtTheEnd);
  ASSERT_TRUE(before) << "the object told before stays";
  EXPECT_NE(before->rect(), QAccessible::queryAccessibleInterface(QApplication::focusWidget())->rect())
      << "the object told again lies where the one told before lies";
  EXPECT_EQ(itemPlace(toldAtTheEnd), 119) << "among the list's items, where its rule lies";
  EXPECT_EQ(placeOf(QApplication::focusWidget()), "120 of 120");
  EXPECT_EQ(recorder.busEventsAboutGoneObjects().join(u'\n').toStdString(), "");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  const auto& draft = view->controller().editingDraft();
  EXPECT_EQ(draft ? draft->value : "no draft", rules[119].value) << "Enter opens the rule told";
}

// A row whose rule leaves the list while it has the keyboard (deleted through the page while the
// keyboard stays on the rule, a screen reader pressing 删除; searched away through the search
// field's text, which a screen reader can set without moving the keyboard) hands the keyboard to the
// row of the rule that took its place before it is renewed for another rule: the screen reader
// hears that rule once, with its place, never the row it holds renamed for another rule, and
// Enter opens the rule heard. Before, the row could take another rule with the keyboard on it.
TEST_F(RulesViewTest, ARowWhoseRuleLeavesTheListHandsTheKeyboardToTheRuleThatTookItsPlaceFirst) {
  const auto rules = numberedRules(120);
  const auto pressDelete = [this] {
    // A screen reader's Press: the keyboard stays where it is.
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(view->listHeader()->deleteButton());
    ASSERT_TRUE(button && button->actionInterface());
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QMessageBox* alert = view->deletionAlert();
    ASSERT_TRUE(alert);
    for (auto* answer : alert->buttons())
      if (alert->buttonRole(answer) == QMessageBox::DestructiveRole) answer->click();
  };
  const auto searchFor = [this](const QString& text) {
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(view->searchField()->lineEdit());
    ASSERT_TRUE(field && field->editableTextInterface());
    field->editableTextInterface()->insertText(0, text);
  };
  const struct {
    const char* what;
    std::function<void()> act;
    int tookItsPlace;  // in the list of rules
    int position;      // its number among all rules, once the list changed
    std::string place;
  } cases[] = {
      {"deleted through the page", pressDelete, 3, 3, "3 of 119"},
      {"searched away", [&] { searchFor(QStringLiteral("r01")); }, 11, 12, "3 of 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tabIntoRules(rules);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);  // chooses it
    QCoreApplication::processEvents();
    ASSERT_EQ(keyboardRule(), rules[2].value);
    ASSERT_EQ(view->controller().selectedRuleID(), rules[2].id);
    QWidget* holder = QApplication::focusWidget();
    const QString holderName = RuleRow::spokenRule(rules[2], 3);

    test::AccessibilityEventRecorder recorder;
    c.act();
    const QStringList gone = recorder.busEventsAboutGoneObjects();
    QCoreApplication::processEvents();
    std::vector<test::AccessibilityEventRecorder::Event> rowsTold;
    for (const auto& event : recorder.focusEvents())
      if (qobject_cast<RuleRow*>(event.object.data())) rowsTold.push_back(event);
    // The window the confirmation answered is active again.
    QApplication::setActiveWindow(view.get());
    QCoreApplication::processEvents();

    const auto& rule = rules[static_cast<std::size_t>(c.tookItsPlace)];
    EXPECT_EQ(keyboardRule(), rule.value);
    ASSERT_EQ(rowsTold.size(), 1u) << recorder.focusNames().join(u", ").toStdString();
    EXPECT_EQ(rowsTold.front().name, RuleRow::spokenRule(rule, c.position));
    EXPECT_EQ(rowsTold.front().object, QApplication::focusWidget());
    EXPECT_EQ(placeOf(QApplication::focusWidget()), c.place);
    // Until the keyboard has moved on, the row that had it says what it said.
    for (const auto& event : recorder.busEvents()) {
      if (event.type == QAccessible::Focus && event.object == rowsTold.front().object) break;
      if (event.object == holder && !event.name.isEmpty()) {
        EXPECT_EQ(event.name.toStdString(), holderName.toStdString()) << "the row with the keyboard renamed under it";
      }
    }
    EXPECT_EQ(gone.join(u'\n').toStdString(), "");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    const auto& draft = view->controller().editingDraft();
    EXPECT_EQ(draft ? draft->value : "no draft", rule.value) << "Enter opens the rule told";
  }
}

// A scroll by wheel or scroll bar never changes which rule the keyboard is on: nothing is told,
// its row keeps its rule out of view (one object for the rule, the one a screen reader holds),
// the rows scrolled to name their own rules in their controls, and what the user does next acts
// on the rule last told. Before, the focused row was reused for a rule scrolled to, and Enter
// opened that one, Space switched it.
TEST_F(RulesViewTest, AScrollLeavesTheKeyboardOnItsRuleAndKeysActOnTheRuleLastTold) {
  const auto rules = numberedRules(120);
  const auto press = [](Qt::Key key, int times = 1) {
    for (int i = 0; i < times; ++i) QTest::keyClick(QApplication::focusWidget(), key);
    QCoreApplication::processEvents();
  };
  const auto switchedOff = [this] {
    std::string values;
    for (const auto& rule : model->rules())
      if (!rule.isEnabled) values += rule.value + " ";
    return values;
  };
  const struct {
    const char* what;
    std::function<void(RuleRowsView*)> scroll;
    std::function<void()> act;
    std::function<std::string()> outcome;
    std::string expected;
  } cases[] = {
      {"wheel, then Enter opens the rule's editor", [](RuleRowsView* rows) { test::turnWheel(rows->viewport(), -10); },
       [&] { press(Qt::Key_Return); },
       [this] {
         const auto& draft = view->controller().editingDraft();
         return (draft ? draft->value : "no draft") +
                (view->table()->rowsView()->isRowInView(2) ? ", its row in view" : ", its row out of view");
       },
       "r003.example, its row in view"},
      {"scroll bar, then Tab to the rule's switch and Space",
       [](RuleRowsView* rows) { rows->verticalScrollBar()->setValue(rows->verticalScrollBar()->maximum()); },
       [&] {
         press(Qt::Key_Tab, 3);  // up, down, the switch
         press(Qt::Key_Space);
       },
       switchedOff, "r003.example "},
      {"wheel, then Down goes to the next rule", [](RuleRowsView* rows) { test::turnWheel(rows->viewport(), -10); },
       [&] { press(Qt::Key_Down); }, [] { return keyboardRule(); }, "r004.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tabIntoRules(rules);
    press(Qt::Key_Down, 2);
    RuleRowsView* rowsView = view->table()->rowsView();
    auto* focused = QApplication::focusWidget();
    ASSERT_EQ(keyboardRule(), "r003.example");

    test::AccessibilityEventRecorder recorder;
    c.scroll(rowsView);
    QCoreApplication::processEvents();
    EXPECT_FALSE(rowsView->isRowInView(2)) << "scrolled away from the keyboard's rule";
    EXPECT_EQ(QApplication::focusWidget(), focused);
    EXPECT_EQ(keyboardRule(), "r003.example");
    EXPECT_EQ(recorder.focusNames().join(u", ").toStdString(), "");
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rowsView->viewport());
    EXPECT_EQ(list->child(2), QAccessible::queryAccessibleInterface(focused));
    int named = 0;
    for (int index = 0; index < 120; ++index) {
      RuleRow* row = rowsView->isRowInView(index) ? rowsView->shownRow(index) : nullptr;
      if (!row) continue;
      ++named;
      const QString value = QString::fromStdString(rules[static_cast<std::size_t>(index)].value);
      EXPECT_EQ(row->moveDownButton()->accessibleName(), "下移 " + value);
      EXPECT_EQ(row->enabledSwitch()->accessibleName(), "启用规则 " + value);
    }
    EXPECT_GE(named, 4);

    c.act();
    EXPECT_EQ(c.outcome(), c.expected);
  }
}

// Tab comes into the list on the chosen rule, else the rule the keyboard was last on, else the
// first; it goes through that rule's controls, each naming the rule, and then out of the list;
// Shift+Tab goes back the same way. Before, Tab went through every row in view,
// one row's controls after another read "上移", "下移", "启用规则", and Shift+Tab from a row
// landed on the switch of the row above it, which did not say whose it was.
TEST_F(RulesViewTest, TabGoesThroughTheKeyboardsRuleAndItsControlsWhichNameTheRule) {
  const auto rules = numberedRules(120);
  tabIntoRules(rules);
  const auto spoken = [&](int index) {
    return RuleRow::spokenRule(rules[static_cast<std::size_t>(index)], index + 1).toStdString();
  };
  const struct {
    const char* keys;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int times;
    std::string lands;  // the focus's accessible name
  } steps[] = {
      {"Tab", Qt::Key_Tab, {}, 1, "下移 r001.example"},  // the first rule's up button is closed
      {"Tab", Qt::Key_Tab, {}, 1, "启用规则 r001.example"},
      {"Tab out of the list", Qt::Key_Tab, {}, 1, "新建规则"},
      {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, 1, "启用规则 r001.example"},
      {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, 1, "下移 r001.example"},
      {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, 1, spoken(0)},
      {"Down ×17", Qt::Key_Down, {}, 17, spoken(17)},
      {"Shift+Tab out of the list", Qt::Key_Backtab, Qt::ShiftModifier, 1, "删除"},
      {"Tab back into the list", Qt::Key_Tab, {}, 1, spoken(17)},
      {"Tab", Qt::Key_Tab, {}, 1, "上移 r018.example"},
      {"Tab", Qt::Key_Tab, {}, 1, "下移 r018.example"},
      {"Tab", Qt::Key_Tab, {}, 1, "启用规则 r018.example"},
      {"Tab out of the list", Qt::Key_Tab, {}, 1, "新建规则"},
      {"Shift+Tab back into the list", Qt::Key_Backtab, Qt::ShiftModifier, 1, "启用规则 r018.example"},
      {"Shift+Tab ×3", Qt::Key_Backtab, Qt::ShiftModifier, 3, spoken(17)},
      {"Enter chooses the rule", Qt::Key_Return, {}, 1, spoken(17)},
      {"Down ×5", Qt::Key_Down, {}, 5, spoken(22)},
      {"Shift+Tab out of the list", Qt::Key_Backtab, Qt::ShiftModifier, 1, "删除"},
      {"Tab back comes to the chosen rule", Qt::Key_Tab, {}, 1, spoken(17)},
  };
  for (const auto& step : steps) {
    for (int i = 0; i < step.times; ++i) QTest::keyClick(QApplication::focusWidget(), step.key, step.modifiers);
    QCoreApplication::processEvents();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus) << step.keys;
    EXPECT_EQ(QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name).toStdString(), step.lands)
        << step.keys << ": " << test::describeWidget(focus).toStdString();
  }
}

// A row's switch and move buttons say whose they are in every language; their tooltips keep the
// short words shown on screen.
TEST(RuleRowControls, NameTheirRuleInEveryLanguage) {
  const auto rule = CaptureRuleDraft::make("tcp", "suffix", "bank.example.com", CaptureAction::metadata);
  const struct {
    const char* language;
    const char* up;
    const char* down;
    const char* enabled;
  } cases[] = {
      {"zh-Hans", "上移 bank.example.com", "下移 bank.example.com", "启用规则 bank.example.com"},
      {"en", "Move bank.example.com up", "Move bank.example.com down", "Enable rule bank.example.com"},
      {"ja", "bank.example.com を上へ移動", "bank.example.com を下へ移動", "ルール bank.example.com を有効にする"},
      {"ko", "bank.example.com 위로 이동", "bank.example.com 아래로 이동", "규칙 bank.example.com 사용"},
  };
  for (const auto& c : cases) {
    setInterfaceLanguage(c.language);
    QWidget host;
    auto* row = new RuleRow(&host);
    row->bind({rule, 3, true, true, false});
    const auto name = [](QWidget* widget) {
      return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name).toStdString();
    };
    EXPECT_EQ(name(row->moveUpButton()), c.up) << c.language;
    EXPECT_EQ(name(row->moveDownButton()), c.down) << c.language;
    EXPECT_EQ(name(row->enabledSwitch()), c.enabled) << c.language;
    EXPECT_EQ(row->moveUpButton()->toolTip().toStdString(), localized("上移")) << c.language;
    EXPECT_EQ(row->moveDownButton()->toolTip().toStdString(), localized("下移")) << c.language;
  }
  setInterfaceLanguage("zh-Hans");
}

TEST_F(RulesViewTest, ImportGoesThroughTheGuideAndAFileDialog) {
  testing::TemporaryFolder folder;
  const auto file = folder / "rules.txt";
  std::ofstream(file) << "tcp suffix example.com metadata\nany all * none\n";

  view->importButton()->click();
  ASSERT_EQ(host.importActions.size(), 1u);
  EXPECT_FALSE(view->importFileDialog()) << "the dialog waits for the guide's confirm";
  host.importActions.front()();
  QFileDialog* dialog = view->importFileDialog();
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(dialog->isModal()) << "the window stays usable while the dialog is open";

  QSignalSpy finished(&view->controller(), &RulesPageController::importFinished);
  dialog->selectFile(QString::fromStdString(file.string()));
  QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_EQ(toastTitle(), "规则导入成功");
  ASSERT_EQ(model->rules().size(), 2u);
  EXPECT_EQ(view->ruleSetColumn()->card(Set::bypass)->countText(), "1 条");
  EXPECT_EQ(view->table()->rowsView()->rows().size(), 1u) << "the privacy set shows the metadata rule";
}

TEST_F(RulesViewTest, ControlsAndRowsHaveAccessibleNames) {
  const auto rule = CaptureRuleDraft::make("tcp", "suffix", "example.com", CaptureAction::metadata);
  ASSERT_TRUE(model->saveRules({rule}));
  auto name = [](QWidget* widget) {
    auto* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
  };
  EXPECT_EQ(name(view->searchField()->findChild<QLineEdit*>()), "搜索规则");
  EXPECT_EQ(name(view->importButton()), "导入");
  EXPECT_EQ(name(view->ruleSetColumn()->card(Set::privacy)), "隐私保护");
  EXPECT_EQ(name(view->ruleSetColumn()->card(Set::privacy)->setSwitch()), "隐私保护");
  RuleRow* ruleRow = row(rule.id);
  ASSERT_TRUE(ruleRow);
  EXPECT_EQ(name(ruleRow), "1 后缀 后缀匹配 example.com 仅元数据 已启用");
  EXPECT_EQ(name(ruleRow->moveUpButton()), "上移 example.com");
  EXPECT_EQ(name(ruleRow->moveDownButton()), "下移 example.com");
  EXPECT_EQ(name(ruleRow->enabledSwitch()), "启用规则 example.com");
}

// The sets and the rules are read as two lists, each item saying whether it is the one shown or
// opened; choosing another is sent as one item leaving the selection and one entering it.
TEST_F(RulesViewTest, RuleSetsAndRulesAreListsWhoseItemsSayWhichIsChosen) {
  const auto first = CaptureRuleDraft::make("tcp", "domain", "a.example", CaptureAction::none);
  const auto second = CaptureRuleDraft::make("tcp", "domain", "b.example", CaptureAction::none);
  freshPage({first, second});
  view->controller().selectRuleSet(Set::bypass);
  QCoreApplication::processEvents();
  auto* sets = view->ruleSetColumn();
  auto accessible = [](QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); };

  QAccessibleInterface* list = accessible(sets->card(Set::bypass))->parent();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_EQ(list->text(QAccessible::Name), "规则集");
  EXPECT_EQ(list->childCount(), static_cast<int>(kAllRuleSetCategories.size()));
  for (const auto set : kAllRuleSetCategories) {
    QAccessibleInterface* card = accessible(sets->card(set));
    EXPECT_EQ(card->role(), QAccessible::ListItem) << rawValue(set);
    EXPECT_TRUE(card->state().selectable) << rawValue(set);
    EXPECT_EQ(card->state().selected, set == Set::bypass) << rawValue(set);
  }
  ASSERT_TRUE(row(first.id) && row(second.id));
  EXPECT_EQ(accessible(row(first.id))->parent()->role(), QAccessible::List);
  EXPECT_FALSE(accessible(row(first.id))->state().selected);

  test::AccessibilityEventRecorder recorder;
  test::operate(row(second.id), test::ControlOperation::accessibleAction);
  EXPECT_TRUE(accessible(row(second.id))->state().selected);
  EXPECT_FALSE(accessible(row(first.id))->state().selected);
  EXPECT_EQ(recorder.eventsOf(QAccessible::SelectionAdd, row(second.id)).size(), 1u);

  test::operate(sets->card(Set::custom), test::ControlOperation::accessibleAction);
  EXPECT_TRUE(accessible(sets->card(Set::custom))->state().selected);
  EXPECT_FALSE(accessible(sets->card(Set::bypass))->state().selected);
  EXPECT_EQ(recorder.eventsOf(QAccessible::SelectionAdd, sets->card(Set::custom)).size(), 1u);
  EXPECT_EQ(recorder.eventsOf(QAccessible::SelectionRemove, sets->card(Set::bypass)).size(), 1u);
}

// The verdict on a rejected draft is tied to the field the user changes to mend it: that field
// describes itself with it, the others do not. Stored rules are only checked while enabled, so
// disabled ones bring each kind of rejection.
TEST_F(RulesViewTest, ARejectedDraftDescribesTheFieldToChange) {
  auto disabled = [](CaptureRuleDraft rule) {
    rule.isEnabled = false;
    return rule;
  };
  const auto valid = CaptureRuleDraft::make("tcp", "domain", "example.com", CaptureAction::full);
  const auto badValue = disabled(CaptureRuleDraft::make("tcp", "domain", "bad_label.example", CaptureAction::full));
  const auto badProtocol = disabled(CaptureRuleDraft::make("udp", "domain", "example.org", CaptureAction::full));
  const auto badMatchType = disabled(CaptureRuleDraft::make("tcp", "regex", "example.net", CaptureAction::full));
  const auto allWithValue = disabled(CaptureRuleDraft::make("tcp", "all", "example.net", CaptureAction::none));
  freshPage({valid, badValue, badProtocol, badMatchType, allWithValue});
  RuleEditorPane* editor = view->editor();
  QWidget* protocol = editor->protocolPicker();
  QWidget* matchType = editor->matchTypePicker();
  QWidget* value = editor->valueField();
  QWidget* action = editor->actionPicker();
  const struct {
    const CaptureRuleDraft& rule;
    QWidget* field;  // none: the draft is valid
    const char* verdict;
  } cases[] = {
      {badValue, value, "抓包规则第 1 行无效：域名格式错误"},
      {badProtocol, protocol, "抓包规则第 1 行无效：本地代理协议仅支持 any/tcp"},
      {badMatchType, matchType, "抓包规则第 1 行无效：匹配类型仅支持 all/domain/suffix/cidr"},
      {allWithValue, matchType, "抓包规则第 1 行无效：all 的匹配值必须为 *"},
      {valid, nullptr, ""},
  };
  for (const auto& c : cases) {
    view->controller().selectRule(c.rule);
    QCoreApplication::processEvents();
    const std::string where = c.rule.ruleLine();
    if (c.field) {
      EXPECT_EQ(editor->validationText(), c.verdict) << where;
    }
    // A field without the verdict keeps its own description (the value field's is its example).
    for (QWidget* field : {protocol, matchType, value, action}) {
      const QString description = QAccessible::queryAccessibleInterface(field)->text(QAccessible::Description);
      EXPECT_EQ(description.contains(QStringLiteral("无效")), field == c.field)
          << where << " " << field->accessibleName().toStdString() << ": " << description.toStdString();
      if (field == c.field) {
        EXPECT_EQ(description, c.verdict) << where;
      }
    }
  }
}

// While the user edits, each new verdict is spoken once, since the field under the keyboard
// only changes its description.
TEST_F(RulesViewTest, AVerdictThatChangesWhileTheUserEditsIsSpokenOnce) {
  const auto rule = CaptureRuleDraft::make("tcp", "domain", "example.com", CaptureAction::full);
  freshPage({rule});
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  view->controller().selectRule(rule);
  QCoreApplication::processEvents();
  QLineEdit* value = view->editor()->valueField();
  value->setFocus(Qt::TabFocusReason);
  value->end(false);
  test::AccessibilityEventRecorder recorder;

  QTest::keyClicks(value, "_x");  // rejected at "_", still for the same reason at "x"
  QTest::keyClick(value, Qt::Key_Backspace);
  QTest::keyClick(value, Qt::Key_Backspace);  // valid again: nothing to say
  QTest::keyClick(value, Qt::Key_Underscore);
  const QString verdict = QStringLiteral("抓包规则第 1 行无效：域名格式错误");
  EXPECT_EQ(recorder.announcements(), QStringList({verdict, verdict}));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(value)->text(QAccessible::Description), verdict);
  EXPECT_EQ(QApplication::focusWidget(), value);
}

// Each key typed into the value field changes the draft, which the editor shows anew: the
// pickers, captions, verdict and buttons that stay as they were send nothing, whether the draft
// stays valid or stays rejected for the same reason.
TEST_F(RulesViewTest, TypingInTheValueFieldSendsNoEventFromAnotherControl) {
  const auto rule = CaptureRuleDraft::make("tcp", "domain", "example.com", CaptureAction::full);
  freshPage({rule});
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  view->controller().selectRule(rule);
  QCoreApplication::processEvents();
  QLineEdit* value = view->editor()->valueField();
  value->setFocus(Qt::TabFocusReason);
  value->end(false);
  test::AccessibilityEventRecorder recorder;
  const struct {
    const char* typed;
    bool measured;  // false: the verdict changes, and says so
  } steps[] = {{"abc", true}, {"_", false}, {"xy", true}};
  for (const auto& step : steps) {
    recorder.clear();
    QTest::keyClicks(value, step.typed);
    QCoreApplication::processEvents();
    if (!step.measured) continue;
    QStringList others;
    for (const auto& event : recorder.events())
      if (event.object != value)
        others << QStringLiteral("%1 %2 (%3)").arg(event.type, 0, 16).arg(event.name, event.className);
    EXPECT_EQ(others.join(u'\n').toStdString(), "") << "typing " << step.typed;
    EXPECT_FALSE(recorder.events().empty()) << "the field itself tells of the typed text";
  }
  EXPECT_EQ(value->text(), "example.comabc_xy");
}

// A rule saved and a rule deleted are each said once, as the toast that tells it appears, and
// nothing around them repeats what it already said.
TEST_F(RulesViewTest, SavingAndDeletingAreEachSpokenOnce) {
  const auto rule = CaptureRuleDraft::make("tcp", "domain", "example.com", CaptureAction::metadata);
  freshPage({rule});
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  view->controller().selectRule(rule);
  QCoreApplication::processEvents();
  QLineEdit* value = view->editor()->valueField();
  value->setFocus(Qt::TabFocusReason);
  value->end(false);
  QTest::keyClicks(value, ".cn");
  QCoreApplication::processEvents();
  const struct {
    const char* what;
    std::function<void()> act;
    const char* spoken;
  } acts[] = {
      {"save", [&] { QTest::keyClick(view->editor()->saveButton(), Qt::Key_Space); },
       "规则已保存 新的规则配置将在下次启动抓包时生效。"},
      {"delete",
       [&] {
         view->listHeader()->deleteButton()->click();
         QMessageBox* alert = view->deletionAlert();
         ASSERT_TRUE(alert);
         for (auto* button : alert->buttons())
           if (alert->buttonRole(button) == QMessageBox::DestructiveRole) button->click();
       },
       "规则已删除 选中的规则已移除，剩余规则顺序已自动更新。"},
  };
  for (const auto& act : acts) {
    test::AccessibilityEventRecorder recorder;
    recorder.rememberTexts(view.get());
    act.act();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.announcements().join(u'|').toStdString(), act.spoken) << act.what;
    EXPECT_EQ(recorder.unchangedReports().join(u'\n').toStdString(), "") << act.what;
  }
  EXPECT_TRUE(model->rules().empty());
}

// A rule moved with its buttons: its new place is spoken, and the keyboard goes with it, so
// pressing again moves the same rule on (the row it was in now shows another rule).
TEST_F(RulesViewTest, AMovedRuleIsSpokenAtItsNewPlaceAndKeepsTheKeyboard) {
  const auto a = CaptureRuleDraft::make("tcp", "domain", "a.example", CaptureAction::none);
  const auto b = CaptureRuleDraft::make("tcp", "domain", "b.example", CaptureAction::none);
  const auto c = CaptureRuleDraft::make("tcp", "domain", "c.example", CaptureAction::none);
  freshPage({a, b, c});
  view->controller().selectRuleSet(Set::bypass);
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  row(c.id)->moveUpButton()->setFocus(Qt::TabFocusReason);
  test::AccessibilityEventRecorder recorder;

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_EQ(QApplication::focusWidget(), row(c.id)->moveUpButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  auto values = [this] {
    std::string text;
    for (const auto& rule : model->rules()) text += rule.value + " ";
    return text;
  };
  EXPECT_EQ(values(), "c.example a.example b.example ");
  // Each move also shows its toast, a notification as well; the rule's place is said after it.
  const QString toast = QStringLiteral("规则顺序已更新 核心会按照新的顺序从上到下进行匹配。");
  EXPECT_EQ(recorder.announcements(), QStringList({toast, RuleRow::spokenRule(c, 2), toast, RuleRow::spokenRule(c, 1)}));
  EXPECT_EQ(RuleRow::spokenRule(c, 1), "1 域名 等于 c.example 不记录 已启用");
  // At the top the rule's up button is closed: the keyboard takes its down button.
  EXPECT_EQ(QApplication::focusWidget(), row(c.id)->moveDownButton());
}

// A narrow row drops the operator word whole rather than cutting it to a letter and an ellipsis,
// and leaves the value room to be read; a wide row shows all three parts.
TEST(RuleRowCondition, TheOperatorWordIsShownWholeOrLeftOutAndTheValueKeepsItsRoom) {
  const auto rule = CaptureRuleDraft::make("tcp", "suffix", "bank.example.com", CaptureAction::metadata);
  for (const char* language : {"zh-Hans", "en", "ja", "ko"}) {
    setInterfaceLanguage(language);
    // The table's width at the smallest window, and at a large one.
    for (const int width : {490, 1000}) {
      QWidget host;
      auto* row = new RuleRow(&host);
      row->bind({rule, 1, false, false, false});
      row->resize(width, RuleRow::kHeight);
      host.show();
      QCoreApplication::processEvents();
      const std::string where = std::string(language) + " " + std::to_string(width);
      auto* operatorLabel = row->findChildren<NimbraLabel*>().at(0);
      ASSERT_EQ(operatorLabel->text().toStdString(), localized("后缀匹配")) << where;
      if (width == 1000) {
        EXPECT_TRUE(row->showsOperator()) << where;
      }
      if (row->showsOperator()) {
        EXPECT_GE(operatorLabel->width() + 1, operatorLabel->sizeHint().width()) << where;
      }
      EXPECT_EQ(row->accessibleName().toStdString(), "1 " + localized("后缀") + " " + localized("后缀匹配") +
                                                         " bank.example.com " + localized("仅元数据") + " " +
                                                         localized("已启用"))
          << where;
    }
  }
  setInterfaceLanguage("zh-Hans");
}

// Copy and delete are never greyed out: without a selection they answer with a toast instead.
TEST_F(RulesViewTest, CopyAndDeleteStayEnabledWithoutASelectionAndSayWhy) {
  ASSERT_TRUE(model->saveRules({CaptureRuleDraft::make("tcp", "domain", "example.com", CaptureAction::metadata)}));
  ASSERT_FALSE(view->controller().selectedRuleID());
  auto* header = view->listHeader();
  for (auto* button : {header->duplicateButton(), header->deleteButton()}) {
    EXPECT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(toastTitle(), "请先选择规则");
  }
  EXPECT_EQ(model->rules().size(), 1u);
  EXPECT_FALSE(view->deletionAlert());
}

// Counts read as a person would write them: English has a singular, the others one form.
TEST_F(RulesViewTest, RuleCountsUseTheSingularOnlyWhereTheLanguageHasOne) {
  const struct {
    const char* language;
    std::size_t rules;
    const char* count;
    const char* toast;
  } cases[] = {
      {"en", 1, "1 rule", "You can view, search or edit the one rule here."},
      {"en", 2, "2 rules", "You can view, search or edit all 2 rules here."},
      {"en", 0, "0 rules", "You can view, search or edit all 0 rules here."},
      {"zh-Hans", 1, "1 条", "可以直接查看、搜索或编辑当前 1 条规则。"},
      {"ja", 1, "1 件", "ここで 1 件のルールを表示・検索・編集できます。"},
      {"ko", 2, "2개", "여기에서 2개의 규칙을 보고 검색하거나 편집할 수 있습니다."},
  };
  for (const auto& c : cases) {
    setInterfaceLanguage(c.language);
    std::vector<CaptureRuleDraft> rules;
    for (std::size_t i = 0; i < c.rules; ++i)
      rules.push_back(CaptureRuleDraft::make("any", "cidr", "10.0.0." + std::to_string(i) + "/32", CaptureAction::none));
    ASSERT_TRUE(model->saveRules(rules));
    emit model->appliedInterfaceLanguageChanged();
    EXPECT_EQ(view->ruleSetColumn()->card(Set::bypass)->countText(), c.count) << c.language << " " << c.rules;
    host.raiseRulesPageToastSignal();
    const auto toast = view->controller().toast();
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->message, c.toast) << c.language << " " << c.rules;
  }
  setInterfaceLanguage("zh-Hans");
}

// In the page area of the smallest window, in every language and in each set's header state,
// with a rule open in the editor: every control has a name and no text is cut.
TEST_F(RulesViewTest, EveryLanguageFitsTheSmallestWindowAndNamesEveryControl) {
  const std::vector<CaptureRuleDraft> rules = {
      CaptureRuleDraft::make("tcp", "suffix", "bank.example.com", CaptureAction::metadata),
      CaptureRuleDraft::make("any", "cidr", "192.168.1.0/24", CaptureAction::none, false),
      CaptureRuleDraft::make("tcp", "domain", "api.example.com", CaptureAction::full),
      // Enough rows for the table's scroll bar, which narrows every row.
      CaptureRuleDraft::make("tcp", "suffix", "a.example", CaptureAction::metadata),
      CaptureRuleDraft::make("tcp", "suffix", "b.example", CaptureAction::metadata),
      CaptureRuleDraft::make("tcp", "suffix", "c.example", CaptureAction::metadata),
      CaptureRuleDraft::make("tcp", "suffix", "d.example", CaptureAction::metadata),
  };
  ASSERT_TRUE(model->saveRules(rules));
  for (const auto language : kInterfaceLanguageCodes) {
    for (const auto set : {Set::defaultCapture, Set::privacy, Set::bypass}) {
      setInterfaceLanguage(language);
      makeView();
      view->resize(960, 722);
      view->controller().selectRuleSet(set);
      view->controller().selectRule(set == Set::bypass ? rules[1] : rules[0]);
      QCoreApplication::processEvents();
      const std::string where = std::string(language) + " set " + std::to_string(static_cast<int>(set));
      EXPECT_EQ(test::unnamedControls(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::cutTexts(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::unreadableTexts(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::strayWheelChanges(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::pickersWithoutReadableChoice(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::labelsHidingTheirText(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::itemsWithoutSelection(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::bypassingToggles(view.get()).join(u'\n').toStdString(), "") << where;
    }
  }
  setInterfaceLanguage("zh-Hans");
}

TEST(RulesImportGuideOverlay, AnswersThroughItsButtonsAndKeysOnlyAndShowsTheExample) {
  QWidget window;
  window.resize(1200, 780);
  int cancelled = 0;
  int continued = 0;
  auto* guide = new RulesImportGuideOverlay([&] { ++cancelled; }, [&] { ++continued; }, &window);
  window.show();
  QCoreApplication::processEvents();

  QTest::mouseClick(guide, Qt::LeftButton, {}, QPoint(5, 5));  // the backdrop
  EXPECT_EQ(cancelled + continued, 0);
  guide->handleEscape();
  QTest::mouseClick(guide->closeButton(), Qt::LeftButton);
  guide->cancelButton()->click();
  EXPECT_EQ(cancelled, 3);
  guide->handleReturn();
  guide->continueButton()->click();
  EXPECT_EQ(continued, 2);
  // Once answered, the host makes it deaf while it fades out.
  guide->setInteractive(false);
  guide->handleReturn();
  guide->handleEscape();
  EXPECT_EQ(cancelled + continued, 5);

  EXPECT_EQ(guide->exampleText()->toPlainText(),
            "tcp domain api.example.com full\ntcp suffix example.com metadata\nany cidr 192.168.1.0/24 none\nany all * full");
  EXPECT_TRUE(guide->exampleText()->isReadOnly());
  EXPECT_EQ(guide->card()->width(), RulesImportGuideOverlay::kCardWidth);
}

}  // namespace
}  // namespace nimbra
