#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/CaptureRuleDraft.h"

namespace nimbra {

// The editor's verdict on a draft: nothing when its rule line is exactly one valid rule, else the
// user-facing description of the same error the model's save would give it (line 1; a line
// break in the value is refused with the field-count reason).
std::optional<std::string> validateDraft(const CaptureRuleDraft& draft);

// The field of a draft that verdict is about, for an editor to mark; nothing when the draft is
// valid. A line that is not one rule (a line break pasted into the value) is about the value.
enum class RuleDraftField { protocol, matchType, value, action };
std::optional<RuleDraftField> rejectedDraftField(const CaptureRuleDraft& draft);

// The draft with a new match type and a value that suits it: "*" for all; for cidr a literal
// address or a value with "/" stays, anything else becomes "0.0.0.0/0" ("::/0" for icmpv6); for
// the other types "*" or a value with "/" becomes "example.com". Comparisons are exact.
CaptureRuleDraft normalizeValueForMatchType(CaptureRuleDraft draft, std::string_view matchType);

}  // namespace nimbra
