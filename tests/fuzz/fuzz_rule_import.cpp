// A rule file is outside input: any bytes must give either a refusal or text whose every rule the
// parser accepts becomes exactly one draft, with the same four fields, that saves as that rule.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/CaptureRuleDraftText.h"
#include "engine/CaptureRuleParser.h"
#include "ui/rules/RuleImportFile.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto read = nimbra::decodeRuleImportBytes(std::string(reinterpret_cast<const char*>(data), size));
  if (!read.ok()) return 0;
  check(read.text.size() <= size);
  const auto parsed = nimbra::parseCaptureRules(read.text);
  if (!parsed.ok()) return 0;
  const auto drafts = nimbra::ruleDraftsFromText(read.text);
  check(drafts.size() == parsed.rules.size());
  std::string saved;
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    const auto& draft = drafts[i];
    const auto& rule = parsed.rules[i];
    // The draft keeps the fields as written; the parser reads its line as the file's rule.
    const auto line = nimbra::parseCaptureRules(draft.ruleLine());
    check(line.ok() && line.rules.size() == 1 && line.rules[0] == rule);
    check(!nimbra::ruleDraftLineError(draft));
    if (i) saved += '\n';
    saved += draft.ruleLine();
  }
  const auto again = nimbra::parseCaptureRules(saved);
  check(again.ok() && again.rules == parsed.rules);
  return 0;
}
