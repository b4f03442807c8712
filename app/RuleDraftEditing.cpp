#include "app/RuleDraftEditing.h"

#include "app/CaptureRuleDraftText.h"
#include "engine/IPAddressText.h"

namespace nimbra {

std::optional<std::string> validateDraft(const CaptureRuleDraft& draft) {
  const auto error = ruleDraftLineError(draft);
  if (!error) return std::nullopt;
  return error->localizedDescription();
}

std::optional<RuleDraftField> rejectedDraftField(const CaptureRuleDraft& draft) {
  const auto error = ruleDraftLineError(draft);
  if (!error) return std::nullopt;
  switch (error->field) {
    case CaptureRuleField::protocol: return RuleDraftField::protocol;
    case CaptureRuleField::matchType: return RuleDraftField::matchType;
    case CaptureRuleField::action: return RuleDraftField::action;
    case CaptureRuleField::value:
    case CaptureRuleField::wholeLine: return RuleDraftField::value;
  }
  return RuleDraftField::value;
}

CaptureRuleDraft normalizeValueForMatchType(CaptureRuleDraft draft, std::string_view matchType) {
  draft.matchType = std::string(matchType);
  if (matchType == "all") {
    // Filled rather than copied from a literal, which GCC 12 takes for an overlapping copy.
    draft.value.assign(1, '*');
  } else if (matchType == "cidr") {
    const bool keeps = parseIPAddress(draft.value).has_value() || draft.value.find('/') != std::string::npos;
    if (!keeps) draft.value = draft.transportProtocol == "icmpv6" ? "::/0" : "0.0.0.0/0";
  } else if (draft.value == "*" || draft.value.find('/') != std::string::npos) {
    draft.value = "example.com";
  }
  return draft;
}

}  // namespace nimbra
