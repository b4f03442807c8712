#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/CaptureRuleParser.h"
#include "records/CaptureRuleDraft.h"

namespace nimbra {

// Turning rule text into drafts, and the stored draft list.

// The tokens of a line: maximal runs of characters that are not Unicode white space.
std::vector<std::string> splitOnWhitespace(std::string_view text);

// A draft from one rule line: four tokens whose last names an action (in any letter case); the
// first three are kept as written. Blank lines and "#" comments give nothing.
std::optional<CaptureRuleDraft> ruleDraftFromLine(std::string_view line);

// One enabled draft with a fresh identity for every line of the text that reads as a rule, in
// order. Lines are cut as the rule parser cuts them, so every line it accepts gives one draft.
std::vector<CaptureRuleDraft> ruleDraftsFromText(std::string_view text);

// Why a draft's rule line is not exactly one valid rule, as the parser's error on line 1; none
// when it is one. A line break anywhere in the line (a pasted value), or a line that parses to
// no rule at all, gives the field-count reason: one draft must never stand for several rule
// lines, or for a comment.
std::optional<CaptureRuleError> ruleDraftLineError(const CaptureRuleDraft& draft);

// The stored draft list ("Nimbra.captureRuleDrafts.v1"); none when absent or undecodable.
std::optional<std::vector<CaptureRuleDraft>> loadRuleDrafts();
void saveRuleDrafts(const std::vector<CaptureRuleDraft>& drafts);

}  // namespace nimbra
