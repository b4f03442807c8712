// Rule text comes from imported files and the user's editor: any bytes must give either rules
// that round-trip or one error on a real line, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/CaptureDecision.h"
#include "engine/CaptureRuleParser.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool isLowerAsciiField(std::string_view field) {
  if (field.empty()) return false;
  for (const char c : field) {
    if (c == ' ' || c == '\t' || (c >= 'A' && c <= 'Z')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto result = nimbra::parseCaptureRules(text);
  if (!result.ok()) {
    check(result.rules.empty());
    check(result.error->line >= 1 && static_cast<std::size_t>(result.error->line) <= size + 1);
    check(!result.error->message.empty());
    return 0;
  }
  std::string rewritten;
  nimbra::LocalProxyConfiguration configuration;
  for (const auto& rule : result.rules) {
    check(isLowerAsciiField(rule.transport) && isLowerAsciiField(rule.match));
    check(isLowerAsciiField(rule.value) && isLowerAsciiField(rule.action));
    rewritten += rule.transport + " " + rule.match + " " + rule.value + " " + rule.action + "\n";
  }
  const auto again = nimbra::parseCaptureRules(rewritten);
  check(again.ok() && again.rules == result.rules);

  // The parsed rules drive the matcher; hosts taken from the rules themselves reach every branch.
  configuration.captureRules = result.rules;
  for (const auto& rule : result.rules) {
    const auto action = nimbra::captureActionForHost(configuration, rule.value);
    check(action == "full" || action == "metadata" || action == "none");
    nimbra::hostMatchesAddressRange(rule.value, rule.value);
  }
  return 0;
}
