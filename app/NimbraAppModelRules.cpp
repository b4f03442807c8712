// The capture rules: validated as rule text before anything is stored, kept as the text of the
// enabled rules (read at capture start) and as the list of all drafts (edited by the rules page).
#include "app/CaptureRuleDraftText.h"
#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "engine/CaptureRuleParser.h"
#include "engine/TunnelManager.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"

namespace nimbra {
namespace {

// The first enabled draft whose rule line is not exactly one rule (position counted among the
// enabled drafts from 1), with the parser's message. A value holding a line break would
// otherwise turn one draft into several rule lines, or into a comment, and the stored text would
// say something other than the list.
std::optional<ManagerError> firstInvalidDraft(const std::vector<const CaptureRuleDraft*>& enabled) {
  int position = 0;
  for (const auto* draft : enabled) {
    ++position;
    if (auto error = ruleDraftLineError(*draft)) return ManagerError::invalidCaptureRule(position, error->message);
  }
  return std::nullopt;
}

constexpr std::string_view kRulesNotStoredKey = localizationKey("无法写入设置文件“%1$@”（%2$@），规则没有保存。");
constexpr std::string_view kRulesWaitForUnreadableFileKey =
    localizationKey("设置文件“%@”现在无法读取，Nimbra Zorve 在它修好之前不会改动它，所以规则没有保存。");

}  // namespace

void NimbraAppModel::loadRules() {
  if (auto drafts = loadRuleDrafts()) {
    rules_ = std::move(*drafts);
    return;
  }
  rules_ = nimbra::ruleDraftsFromText(
      UserDefaults::standard().stringValue(TunnelManager::kCaptureRuleTextKey).value_or(std::string()));
}

std::vector<CaptureRuleDraft> NimbraAppModel::ruleDraftsFromText(std::string_view text) {
  return nimbra::ruleDraftsFromText(text);
}

RuleSaveOutcome NimbraAppModel::saveRules(std::vector<CaptureRuleDraft> drafts) {
  RuleSaveOutcome outcome = storeRules(std::move(drafts));
  if (!outcome) setAlertMessage(outcome.message);
  return outcome;
}

RuleSaveOutcome NimbraAppModel::storeRules(std::vector<CaptureRuleDraft> drafts, RuleStoring storing) {
  std::vector<const CaptureRuleDraft*> enabled;
  std::string text;
  for (const auto& draft : drafts) {
    if (!draft.isEnabled) continue;
    if (!enabled.empty()) text += '\n';
    text += draft.ruleLine();
    enabled.push_back(&draft);
  }

  std::optional<ManagerError> error = firstInvalidDraft(enabled);
  if (!error) TunnelManager::parseCaptureRules(text, error);
  if (error) return RuleSaveOutcome::invalid(QString::fromStdString(error->localizedDescription()));

  const auto store = [&](UserDefaults& defaults) {
    defaults.set(TunnelManager::kCaptureRuleTextKey, text);
    TunnelManager::saveDefaultCaptureAction(defaultCaptureAction_);
    saveRuleDrafts(drafts);
  };
  if (storing == RuleStoring::withTheOpenBatch) {
    store(UserDefaults::standard());
  } else if (!UserDefaults::standard().storeTogether(store)) {
    // The page says "saved" only when the file holds the rules: the next launch reads them from
    // there. The three values go in one write, and a failed write keeps none of them.
    return RuleSaveOutcome::notStored(settingsFileNotWrittenMessage(kRulesNotStoredKey, kRulesWaitForUnreadableFileKey));
  }
  publish(rules_, std::move(drafts), &NimbraAppModel::rulesChanged);
  return RuleSaveOutcome::saved();
}

RuleSaveOutcome NimbraAppModel::importRules(std::string_view text) {
  std::optional<ManagerError> error;
  TunnelManager::parseCaptureRules(text, error);
  if (error) return RuleSaveOutcome::invalid(QString::fromStdString(error->localizedDescription()));
  auto drafts = nimbra::ruleDraftsFromText(text);
  if (drafts.empty()) return RuleSaveOutcome::nothingToSave(qt::localized("文件中没有可识别的抓包规则。"));
  return storeRules(std::move(drafts));
}

}  // namespace nimbra
