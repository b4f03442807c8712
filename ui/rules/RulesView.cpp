#include "ui/rules/RulesView.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraAnnouncement.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraPageHeader.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraToastCard.h"
#include "ui/kit/NimbraToastPresenter.h"
#include "ui/rules/RuleEditorPane.h"
#include "ui/rules/RuleEditorPlaceholder.h"
#include "ui/rules/RuleListHeader.h"
#include "ui/rules/RuleRowsView.h"
#include "ui/rules/RuleSearchField.h"
#include "ui/rules/RuleSetCard.h"
#include "ui/rules/RuleSetColumn.h"
#include "ui/rules/RuleTable.h"
#include "ui/rules/RulesPageController.h"

namespace nimbra {
namespace {

constexpr double kListColumnRadius = 11;

// The right column: a card on the canvas gradient with the list header on top and the table
// and editor below.
class RuleListColumn : public QWidget {
 public:
  explicit RuleListColumn(QWidget* parent) : QWidget(parent) {
    repaintOnColorSchemeChange(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NimbraPalette palette = NimbraPalette::current();
    const QPainterPath shape = nimbraRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kListColumnRadius);
    painter.save();
    painter.setClipPath(shape);
    paintNimbraCanvasBackground(painter, QRectF(rect()), palette);
    painter.fillPath(shape, palette.surface());
    painter.restore();
    painter.setPen(QPen(palette.border(), 1.0));
    painter.drawPath(shape);
  }
};

}  // namespace

RulesView::RulesView(const NimbraPageContext& context, QWidget* parent)
    : QWidget(parent),
      model_(context.model),
      host_(context.host),
      searchPause_(context.scheduler, this, Debounce::kTypingPause, [this] { speakSearchAnswer(); }) {
  toasts_ = new NimbraToastPresenter(this, context.scheduler);
  controller_ = new RulesPageController(model_, *toasts_, this);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  header_ = new NimbraPageHeader(QString(), 24, this);
  header_->trailingLayout()->setSpacing(10);
  search_ = new RuleSearchField(header_);
  import_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), header_);
  import_->setSymbol("square.and.arrow.down");
  newRule_ = new NimbraButton(NimbraButton::Kind::primary, QString(), header_);
  newRule_->setSymbol("plus");
  newRule_->setTint(nimbraDeepGreen());
  for (QWidget* control : {static_cast<QWidget*>(search_), static_cast<QWidget*>(import_), static_cast<QWidget*>(newRule_)})
    header_->trailingLayout()->addWidget(control, 0, Qt::AlignVCenter);
  page->addWidget(header_);

  // Below the header the page scrolls when the window is too short for the table and the editor.
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget(scroll_);
  content->setAutoFillBackground(false);
  scroll_->setWidget(content);
  auto* columns = new QHBoxLayout(content);
  columns->setContentsMargins(18, 18, 18, 18);
  columns->setSpacing(18);
  sets_ = new RuleSetColumn(content);
  columns->addWidget(sets_);

  auto* list = new RuleListColumn(content);
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  listHeader_ = new RuleListHeader(list, kListColumnRadius, list);
  listLayout->addWidget(listHeader_);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(14, 14, 14, 14);
  body->setSpacing(16);
  table_ = new RuleTable(context.scheduler, list);
  body->addWidget(table_);
  auto* editorHolder = new QWidget(list);
  editorHolder->setFixedHeight(RuleEditorPane::kHeight);
  editorArea_ = new QStackedLayout(editorHolder);
  editor_ = new RuleEditorPane(editorHolder);
  placeholder_ = new RuleEditorPlaceholder(editorHolder);
  editorArea_->addWidget(placeholder_);
  editorArea_->addWidget(editor_);
  body->addWidget(editorHolder);
  body->addStretch(1);
  listLayout->addLayout(body, 1);
  columns->addWidget(list, 1);
  page->addWidget(scroll_, 1);

  // The user's actions.
  connect(search_, &RuleSearchField::textChanged, this, [this](const QString& text) {
    controller_->setSearchText(text);
    searchEdited();
  });
  connect(import_, &QAbstractButton::clicked, this, &RulesView::requestRulesImport);
  // A new rule is made in the editor: the keyboard goes there with it.
  connect(newRule_, &QAbstractButton::clicked, this, &RulesView::beginNewRule);
  connect(placeholder_, &RuleEditorPlaceholder::newRuleClicked, this, &RulesView::beginNewRule);
  connect(sets_, &RuleSetColumn::ruleSetClicked, controller_, &RulesPageController::selectRuleSet);
  connect(sets_, &RuleSetColumn::ruleSetSwitchClicked, this, [this](RuleSetCategory category, bool isOn) {
    controller_->setRuleSetSwitch(category, isOn);
    refresh();  // a refused change shows the model's state again
  });
  connect(listHeader_, &RuleListHeader::defaultActionChosen, this, [this](CaptureAction action) {
    controller_->setDefaultCaptureAction(action);
    refresh();
  });
  connect(listHeader_, &RuleListHeader::privacySwitchClicked, this, [this](bool isOn) {
    controller_->setPrivacyProtection(isOn);
    refresh();
  });
  connect(listHeader_, &RuleListHeader::duplicateClicked, controller_, &RulesPageController::duplicateSelectedRule);
  connect(listHeader_, &RuleListHeader::deleteClicked, controller_, &RulesPageController::requestDeleteSelectedRule);
  auto* rows = table_->rowsView();
  connect(rows, &RuleRowsView::selectRequested, controller_, &RulesPageController::selectRule);
  connect(rows, &RuleRowsView::moveRequested, this, [this](const std::string& movedID, int offset) {
    // A copy: the row that sent the identifier shows another rule once the list has moved.
    const std::string id = movedID;
    const auto placeOf = [this, &id]() -> std::optional<int> {
      const auto& all = model_.rules();
      for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].id == id) return static_cast<int>(i) + 1;
      return std::nullopt;
    };
    const auto before = placeOf();
    controller_->moveRule(id, offset);
    const auto after = placeOf();
    if (!after || after == before) return;
    // The rule's new place is heard, and the keyboard stays with the rule.
    table_->rowsView()->keepMoveButtonFocusOn(id, offset);
    const CaptureRuleDraft& moved = model_.rules()[static_cast<std::size_t>(*after - 1)];
    announceToAssistiveTechnology(this, RuleRow::spokenRule(moved, *after));
  });
  connect(rows, &RuleRowsView::enabledClicked, this, [this](const std::string& id, bool isOn) {
    controller_->setRuleEnabled(isOn, id);
    refresh();
  });
  connect(editor_, &RuleEditorPane::protocolChosen, this, [this](const std::string& protocol) {
    if (auto draft = controller_->editingDraft()) {
      draft->transportProtocol = protocol;
      controller_->updateDraft(*draft);
    }
  });
  connect(editor_, &RuleEditorPane::matchTypeChosen, controller_, &RulesPageController::changeDraftMatchType);
  connect(editor_, &RuleEditorPane::valueEdited, this, [this](const std::string& value) {
    if (auto draft = controller_->editingDraft()) {
      draft->value = value;
      controller_->updateDraft(*draft);
    }
  });
  connect(editor_, &RuleEditorPane::actionChosen, this, [this](CaptureAction action) {
    if (auto draft = controller_->editingDraft()) {
      draft->action = action;
      controller_->updateDraft(*draft);
    }
  });
  connect(editor_, &RuleEditorPane::cancelClicked, controller_, &RulesPageController::discardDraft);
  connect(editor_, &RuleEditorPane::saveClicked, controller_, &RulesPageController::saveDraft);

  // What redraws the page: the five model values it shows, and its own state.
  connect(&model_, &NimbraAppModel::rulesChanged, this, &RulesView::refresh);
  connect(&model_, &NimbraAppModel::defaultCaptureActionChanged, this, &RulesView::refresh);
  connect(&model_, &NimbraAppModel::redactDecryptedPayloadsChanged, this, &RulesView::refresh);
  connect(&model_, &NimbraAppModel::appliedInterfaceLanguageChanged, this, &RulesView::refresh);
  connect(&host_, &NimbraPageHost::rulesPageToastSignalChanged, controller_,
          &RulesPageController::showAlreadyOnRulesPageToast);
  connect(controller_, &RulesPageController::searchTextChanged, this, &RulesView::refresh);
  connect(controller_, &RulesPageController::selectedRuleSetChanged, this, &RulesView::refresh);
  // After the redraw, so the chosen set is told before what the search finds in it. An answer
  // still waiting for the keys to pause tells the new set's count then.
  connect(controller_, &RulesPageController::selectedRuleSetChanged, this, [this] {
    if (answeredSearch_ && !searchPause_.isWaiting()) speakSearchAnswer();
  });
  connect(controller_, &RulesPageController::selectionChanged, this, &RulesView::refresh);
  connect(controller_, &RulesPageController::editingDraftChanged, this, &RulesView::refreshEditor);
  connect(controller_, &RulesPageController::pendingRuleDeletionChanged, this, &RulesView::presentDeletionAlert);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));

  refresh();
}

RulesView::~RulesView() = default;

QMessageBox* RulesView::deletionAlert() const { return deletionAlert_; }
QFileDialog* RulesView::importFileDialog() const { return fileDialog_; }

void RulesView::refresh() {
  ++refreshCount_;
  header_->setTitle(qt::localized("规则"));
  setNimbraAccessibleName(scroll_, header_->title());
  search_->refresh(controller_->searchText());
  import_->setText(qt::localized("导入"));
  newRule_->setText(qt::localized("新建规则"));

  const RuleSetCategory selected = controller_->selectedRuleSet();
  sets_->refresh(selected, [this](RuleSetCategory category) {
    return RuleSetColumn::CardState{controller_->ruleSetSwitchState(category), controller_->ruleCount(category)};
  });
  listHeader_->refresh(selected, model_.defaultCaptureAction(), model_.redactDecryptedPayloads());

  // Positions count the whole list; one pass keeps a long list cheap to draw.
  std::unordered_map<std::string, int> positions;
  const auto& all = model_.rules();
  for (std::size_t i = 0; i < all.size(); ++i) positions.try_emplace(all[i].id, static_cast<int>(i) + 1);
  auto visible = controller_->visibleRules();
  std::unordered_map<std::string, std::size_t> firstVisible;
  for (std::size_t i = 0; i < visible.size(); ++i) firstVisible.try_emplace(visible[i].id, i);
  std::vector<RuleRow::Content> rows;
  rows.reserve(visible.size());
  for (auto& rule : visible) {
    const auto position = positions.find(rule.id);
    const std::size_t first = firstVisible.at(rule.id);
    const bool selectedRow = controller_->selectedRuleID() == rule.id;
    rows.push_back(RuleRow::Content{std::move(rule), position == positions.end() ? 1 : position->second, first > 0,
                                    first + 1 < visible.size(), selectedRow});
  }
  table_->refresh(std::move(rows), QString::fromStdString(ruleSetTitle(selected)));
  refreshEditor();
}

void RulesView::refreshEditor() {
  placeholder_->refresh();
  if (const auto& draft = controller_->editingDraft()) {
    editor_->showDraft(*draft, controller_->draftValidationMessage());
    editorArea_->setCurrentWidget(editor_);
  } else {
    editorArea_->setCurrentWidget(placeholder_);
  }
}

void RulesView::beginNewRule() {
  controller_->newRuleDraft();
  if (editor_->isVisible()) editor_->takeKeyboard();
}

// The rows change under the search field, which keeps the keyboard, so what the search found is
// spoken: how many rules match, in the words of the session search, once the keys pause (a count
// said between two keys would be cut by the next key's echo, and the last key would find nothing
// to say when it left the count as it was); and once the search is cleared, at once, how many
// rules are shown again.
void RulesView::searchEdited() {
  if (!controller_->searchText().trimmed().isEmpty()) {
    searchPause_.restart();
    return;
  }
  searchPause_.cancel();
  speakClearedSearchAnswer();
}

// Once per pause, whatever the last key did to the count; a pause that ends on the query and set
// last answered (a letter typed and taken back) has nothing new to say.
void RulesView::speakSearchAnswer() {
  const QString query = controller_->searchText().trimmed();
  if (query.isEmpty()) return;
  auto search = std::make_pair(query, controller_->selectedRuleSet());
  if (answeredSearch_ == search) return;
  answeredSearch_ = std::move(search);
  const std::size_t count = controller_->visibleRules().size();
  // Plain digits in every language; a count of one has its own key, for languages with a singular.
  announceToAssistiveTechnology(
      this, qt::localizedFormat(count == 1 ? "1 个搜索结果" : "%@ 个搜索结果", QString::number(count)));
}

// Only after an answer was heard: a query cleared before its keys paused narrowed nothing the user
// was told of.
void RulesView::speakClearedSearchAnswer() {
  if (!answeredSearch_) return;
  answeredSearch_.reset();
  const std::size_t count = controller_->visibleRules().size();
  announceToAssistiveTechnology(this, qt::localizedFormat(count == 1 ? "规则 1 条" : "规则 %@ 条", QString::number(count)));
}

void RulesView::presentDeletionAlert() {
  const auto& pending = controller_->pendingRuleDeletion();
  if (!pending) {
    if (deletionAlert_) deletionAlert_->close();
    return;
  }
  if (deletionAlert_) return;
  auto* alert = new QMessageBox(this);
  closeNimbraDialogWhenDone(alert);
  alert->setIcon(QMessageBox::Warning);
  alert->setTextFormat(Qt::PlainText);
  alert->setWindowTitle(qt::localized("删除规则？"));
  alert->setText(qt::localized("删除规则？"));
  alert->setInformativeText(controller_->deletionAlertMessage());
  auto* cancel = alert->addButton(qt::localized("取消"), QMessageBox::RejectRole);
  auto* remove = alert->addButton(qt::localized("删除"), QMessageBox::DestructiveRole);
  // A destructive question: Return must not delete.
  alert->setDefaultButton(cancel);
  alert->setEscapeButton(cancel);
  alert->setWindowModality(Qt::WindowModal);
  connect(alert, &QDialog::finished, this, [this, alert, remove] {
    // Done, it may stay a moment for a screen reader; a new question is asked anew.
    if (deletionAlert_ == alert) deletionAlert_.clear();
    if (alert->clickedButton() != remove) {
      controller_->cancelRuleDeletion();
      return;
    }
    const auto& pending = controller_->pendingRuleDeletion();
    if (!pending) return;
    const std::string id = pending->id;
    const auto visible = controller_->visibleRules();
    const auto place = std::find_if(visible.begin(), visible.end(), [&id](const auto& rule) { return rule.id == id; });
    controller_->confirmRuleDeletion();
    const auto& rules = model_.rules();
    const bool deleted = std::none_of(rules.begin(), rules.end(), [&id](const auto& rule) { return rule.id == id; });
    if (deleted && place != visible.end()) focusAfterDeletion(static_cast<std::size_t>(place - visible.begin()));
  });
  deletionAlert_ = alert;
  alert->open();
}

// The keyboard was on a control that leads to the deleted rule, or on the rule itself: it goes to
// the rule that took the deleted one's place in the list, or, after the last, to the one before
// it; with no rule left in the set, to the set's card.
void RulesView::focusAfterDeletion(std::size_t deletedPlace) {
  const auto visible = controller_->visibleRules();
  if (visible.empty()) {
    if (QWidget* card = sets_->card(controller_->selectedRuleSet())) card->setFocus(Qt::OtherFocusReason);
    return;
  }
  table_->rowsView()->focusRule(static_cast<int>(std::min(deletedPlace, visible.size() - 1)));
}

void RulesView::requestRulesImport() {
  host_.requestImportGuide([page = QPointer<RulesView>(this)] {
    if (page) page->openRulesImportPanel();
  });
}

void RulesView::openRulesImportPanel() {
  // A new dialog each time, beside the window rather than blocking it; it closes with the page.
  auto* dialog = new QFileDialog(this);
  closeNimbraDialogWhenDone(dialog);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setMimeTypeFilters({QStringLiteral("text/plain")});
  dialog->setWindowModality(Qt::NonModal);
  connect(dialog, &QFileDialog::fileSelected, controller_,
          [controller = controller_](const QString& path) { controller->importRulesFromFile(QFile::encodeName(path).toStdString()); });
  fileDialog_ = dialog;
  dialog->show();
}

void RulesView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintNimbraCanvasBackground(painter, QRectF(rect()), NimbraPalette::current());
}

QWidget* makeRulesPage(const NimbraPageContext& context, QWidget* parent) { return new RulesView(context, parent); }

}  // namespace nimbra
