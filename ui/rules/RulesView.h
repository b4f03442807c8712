#pragma once

#include <optional>
#include <utility>

#include <QPointer>
#include <QWidget>

#include "app/Debounce.h"
#include "ui/kit/NimbraPageContext.h"
#include "ui/rules/RuleSetCategory.h"

class QFileDialog;
class QMessageBox;
class QScrollArea;
class QStackedLayout;

namespace nimbra {

class NimbraButton;
class NimbraPageHeader;
class NimbraToastPresenter;
class RuleEditorPane;
class RuleEditorPlaceholder;
class RuleListHeader;
class RuleSearchField;
class RuleSetColumn;
class RuleTable;
class RulesPageController;

// The rules page: the header with search, import and new rule; the rule-set column; the rule
// list with its header, table and editor; the toast over the top; the deletion alert.
//
// It draws everything from the model's live values and its controller's state, and redraws
// only when one of them changes: the rule list, the default action, the privacy flag, the
// interface language, the status bar's "already here" signal, or the page's own state. Other
// model changes (sessions, statistics, capture state) leave it alone.
class RulesView : public QWidget {
  Q_OBJECT

 public:
  RulesView(const NimbraPageContext& context, QWidget* parent);
  ~RulesView() override;

  RulesPageController& controller() const { return *controller_; }

  // The parts tests and the screenshot tool reach for.
  RuleSearchField* searchField() const { return search_; }
  NimbraButton* importButton() const { return import_; }
  NimbraButton* newRuleButton() const { return newRule_; }
  RuleSetColumn* ruleSetColumn() const { return sets_; }
  RuleListHeader* listHeader() const { return listHeader_; }
  RuleTable* table() const { return table_; }
  RuleEditorPane* editor() const { return editor_; }
  RuleEditorPlaceholder* editorPlaceholder() const { return placeholder_; }
  QMessageBox* deletionAlert() const;
  QFileDialog* importFileDialog() const;
  NimbraToastPresenter& toasts() const { return *toasts_; }
  int refreshCount() const { return refreshCount_; }

  // The "导入" button: the window shows the import guide, and after its confirm the file dialog.
  void requestRulesImport();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void refreshEditor();
  void beginNewRule();
  void searchEdited();
  void speakSearchAnswer();
  void speakClearedSearchAnswer();
  void presentDeletionAlert();
  void focusAfterDeletion(std::size_t deletedPlace);
  void openRulesImportPanel();

  NimbraAppModel& model_;
  NimbraPageHost& host_;
  // What the search found is told once the keys pause, as the session search tells it.
  Debounce searchPause_;
  NimbraToastPresenter* toasts_;
  RulesPageController* controller_;
  NimbraPageHeader* header_;
  // The part below the header; Tab stops on it to scroll, so it carries the page title as its name.
  QScrollArea* scroll_;
  RuleSearchField* search_;
  NimbraButton* import_;
  NimbraButton* newRule_;
  RuleSetColumn* sets_;
  RuleListHeader* listHeader_;
  RuleTable* table_;
  QStackedLayout* editorArea_;
  RuleEditorPane* editor_;
  RuleEditorPlaceholder* placeholder_;
  QPointer<QMessageBox> deletionAlert_;
  QPointer<QFileDialog> fileDialog_;
  // The query and set whose answer was told last since the search was last cleared.
  std::optional<std::pair<QString, RuleSetCategory>> answeredSearch_;
  int refreshCount_ = 0;
};

// The page table's entry for the rules section.
QWidget* makeRulesPage(const NimbraPageContext& context, QWidget* parent);

}  // namespace nimbra
