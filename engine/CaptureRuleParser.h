#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/LocalProxyConfiguration.h"

namespace nimbra {

// The field of a rule line an error is about; the whole line when it does not have four.
enum class CaptureRuleField { wholeLine, protocol, matchType, value, action };

// The first bad line of a capture rule text.
struct CaptureRuleError {
  int line = 0;             // 1-based, as the user's editor numbers it
  std::string messageKey;   // the reason's localization key
  std::string message;      // the reason in the interface language when the error was made
  CaptureRuleField field = CaptureRuleField::wholeLine;

  // "抓包规则第 %@ 行无效：%@" filled with the line and the reason.
  std::string localizedDescription() const;
};

// Every rule of the text in order (fields lower-cased: transport = protocol, match, value,
// action), or the first bad line. Lines: blank and "#" lines are skipped; a rule is four fields
// separated by runs of spaces and tabs.
struct CaptureRuleParseResult {
  std::vector<LocalProxyRule> rules;
  std::optional<CaptureRuleError> error;

  bool ok() const { return !error.has_value(); }
};

CaptureRuleParseResult parseCaptureRules(std::string_view text);

// The lines of a rule text as the parser numbers them: every line end of the newline set ends a
// line, and a carriage return followed by a line feed is one line end.
std::vector<std::string_view> captureRuleLines(std::string_view text);

// The runs of a text that hold no Unicode white space or line end, in order.
std::vector<std::string_view> splitCaptureRuleWords(std::string_view text);

// The reason key of a line that is not four fields.
std::string_view captureRuleFormatReasonKey();

// The reason key for one value of a match type, or no value when it is valid. `value` and
// `matchType` are already lower-cased.
std::optional<std::string_view> validateRuleValue(std::string_view value, std::string_view matchType);
std::optional<std::string_view> validateDomainValue(std::string_view value, std::string_view matchType);

// True when the text holds anything other than "a"-"z", "0"-"9" and "-".
bool containsNonHostnameScalar(std::string_view text);

}  // namespace nimbra
