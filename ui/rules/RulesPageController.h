#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include "records/CaptureRuleDraft.h"
#include "ui/kit/NimbraToast.h"
#include "ui/rules/PendingRuleDeletion.h"
#include "ui/rules/RuleImportFile.h"
#include "ui/rules/RuleSetCategory.h"

namespace nimbra {

class NimbraAppModel;
class NimbraToastPresenter;

// The rules page without its widgets: the page's own state (search, selected set, selection, open
// draft, pending deletion, toast) and every operation on rules. It keeps no copy of the rule list:
// every derived value is computed from the model's live list, and every change of the list is a
// whole new list handed to the model's save, which checks it with the rule parser first.
//
// Lives on the main thread with the model. The page is rebuilt when shown, so this state starts
// afresh each time the rules page appears.
class RulesPageController final : public QObject {
  Q_OBJECT

 public:
  // Toasts go to the page's presenter, which shows one at a time and removes each 3.2 s after it
  // appeared.
  RulesPageController(NimbraAppModel& model, NimbraToastPresenter& toasts, QObject* parent = nullptr);

  NimbraAppModel& model() const { return model_; }

  // --- Page state ---
  const QString& searchText() const { return searchText_; }
  RuleSetCategory selectedRuleSet() const { return selectedRuleSet_; }
  const std::optional<std::string>& selectedRuleID() const { return selectedRuleID_; }
  const std::optional<CaptureRuleDraft>& editingDraft() const { return editingDraft_; }
  const std::optional<PendingRuleDeletion>& pendingRuleDeletion() const { return pendingRuleDeletion_; }
  std::optional<NimbraToast> toast() const;

  // --- Derived from the live rule list at every call ---
  std::vector<CaptureRuleDraft> rulesInSelectedSet() const;
  int ruleCount(RuleSetCategory category) const;  // the search does not count
  std::vector<CaptureRuleDraft> visibleRules() const;
  std::optional<CaptureRuleDraft> selectedRule() const;
  bool isRuleEnabled(const std::string& id) const;
  bool canMoveRule(const std::string& id, int offset) const;
  // 1-based place of the rule in the whole list (1 when it is gone), whatever the filter shows.
  int positionNumber(const std::string& id) const;
  // The switch of a rule set: only the default-capture and privacy sets have one.
  std::optional<bool> ruleSetSwitchState(RuleSetCategory category) const;
  // The editor's verdict on the open draft: nothing when valid (or no draft), else the reason.
  std::optional<QString> draftValidationMessage() const;
  QString deletionAlertMessage() const;

  // --- Operations ---
  void setSearchText(const QString& text);
  void selectRuleSet(RuleSetCategory category);
  void selectRule(const CaptureRuleDraft& rule);
  void newRuleDraft();
  void duplicateSelectedRule();
  void requestDeleteSelectedRule();
  void confirmRuleDeletion();
  void cancelRuleDeletion();
  void moveRule(const std::string& id, int offset);
  void setRuleEnabled(bool isOn, const std::string& id);
  void setRuleSetSwitch(RuleSetCategory category, bool isOn);
  void setDefaultCaptureAction(CaptureAction action);
  // Shows its toast once the settings file has the change; when the file did not take it, the
  // window's notice says so instead.
  void setPrivacyProtection(bool isOn);

  // The editor: every control writes the whole draft back; nothing is saved until saveDraft.
  void updateDraft(const CaptureRuleDraft& draft);
  void changeDraftMatchType(const std::string& matchType);
  void discardDraft();
  void saveDraft();

  // Import: reads the file on the thread pool, then applies its text on the main thread.
  void importRulesFromFile(const std::filesystem::path& path);
  void applyImportRead(const RuleImportRead& read, const std::filesystem::path& path);
  void applyImportedRuleText(const std::string& text);

  // --- Toasts ---
  void showRuleToast(NimbraToastStyle style, const QString& title, const QString& message);
  // The model's alert message moves into an error toast, so no notice shows it a second time.
  void showFailureToast(const QString& title);
  void dismissRuleToast(const QUuid& id);
  void showAlreadyOnRulesPageToast();

 signals:
  void searchTextChanged();
  void selectedRuleSetChanged();
  // The selected rule, or which draft is open (they change together).
  void selectionChanged();
  // The open draft was edited.
  void editingDraftChanged();
  void pendingRuleDeletionChanged();
  // The file of an import was read and applied (tests wait for it).
  void importFinished();

 private:
  void setSelection(std::optional<std::string> id, std::optional<CaptureRuleDraft> draft);
  void setPendingRuleDeletion(std::optional<PendingRuleDeletion> pending);
  const std::vector<CaptureRuleDraft>& rules() const;

  NimbraAppModel& model_;
  NimbraToastPresenter& toasts_;
  QString searchText_;
  RuleSetCategory selectedRuleSet_ = RuleSetCategory::privacy;
  std::optional<std::string> selectedRuleID_;
  std::optional<CaptureRuleDraft> editingDraft_;
  std::optional<PendingRuleDeletion> pendingRuleDeletion_;
};

}  // namespace nimbra
