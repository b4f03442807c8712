#include "app/CaptureRuleDraftText.h"

#include "app/NimbraAppModel.h"
#include "engine/CaptureRuleParser.h"
#include "localization/Localization.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace nimbra {

std::vector<std::string> splitOnWhitespace(std::string_view text) {
  std::vector<std::string> tokens;
  for (const auto word : splitCaptureRuleWords(text)) tokens.emplace_back(word);
  return tokens;
}

std::optional<CaptureRuleDraft> ruleDraftFromLine(std::string_view line) {
  const auto tokens = splitOnWhitespace(line);
  if (tokens.empty() || tokens.front().starts_with('#')) return std::nullopt;
  if (tokens.size() != 4) return std::nullopt;
  // The parser reads the action in any letter case; a line it accepts must not be lost here.
  const auto action = captureActionFromString(asciiLowercased(tokens[3]));
  if (!action) return std::nullopt;
  return CaptureRuleDraft::make(tokens[0], tokens[1], tokens[2], *action, true);
}

std::vector<CaptureRuleDraft> ruleDraftsFromText(std::string_view text) {
  std::vector<CaptureRuleDraft> drafts;
  for (const auto line : captureRuleLines(text)) {
    if (auto draft = ruleDraftFromLine(line)) drafts.push_back(std::move(*draft));
  }
  return drafts;
}

std::optional<CaptureRuleError> ruleDraftLineError(const CaptureRuleDraft& draft) {
  const std::string line = draft.ruleLine();
  auto parsed = parseCaptureRules(line);
  if (parsed.error) return std::move(parsed.error);
  if (parsed.rules.size() != 1 || captureRuleLines(line).size() != 1) {
    const auto key = captureRuleFormatReasonKey();
    return CaptureRuleError{1, std::string(key), localized(key), CaptureRuleField::wholeLine};
  }
  return std::nullopt;
}

std::optional<std::vector<CaptureRuleDraft>> loadRuleDrafts() {
  const auto data = UserDefaults::standard().dataValue(NimbraAppModel::kCaptureRuleDraftsKey);
  if (!data) return std::nullopt;
  return decodeCaptureRuleDrafts(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

void saveRuleDrafts(const std::vector<CaptureRuleDraft>& drafts) {
  std::string json;
  try {
    json = encodeCaptureRuleDrafts(drafts);
  } catch (const std::exception&) {
    // A text that is not UTF-8 cannot be written as JSON; the previous list stays stored.
    return;
  }
  UserDefaults::standard().set(NimbraAppModel::kCaptureRuleDraftsKey, DefaultsData(json.begin(), json.end()));
}

}  // namespace nimbra
