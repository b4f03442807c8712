#include "engine/CaptureRuleParser.h"

namespace nimbra {

std::string CaptureRuleError::localizedDescription() const { return message; }
CaptureRuleParseResult parseCaptureRules(std::string_view) { return {}; }
std::optional<std::string_view> validateRuleValue(std::string_view, std::string_view) { return std::nullopt; }
std::optional<std::string_view> validateDomainValue(std::string_view, std::string_view) { return std::nullopt; }
bool containsNonHostnameScalar(std::string_view) { return false; }

}  // namespace nimbra
