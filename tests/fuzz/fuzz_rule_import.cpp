// An imported rule file is any bytes the user picks. Whatever the parser accepts must come back
// as exactly one draft per rule, each standing for the same rule, so an import never loses or
// changes a line; and the stored statistics record, read back from disk, must never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/CaptureRuleDraftText.h"
#include "app/RetainedCaptureStatistics.h"
#include "engine/CaptureRuleParser.h"
#include "platform/Utf8.h"
#include "ui/rules/RuleImportFile.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto parsed = nimbra::parseCaptureRules(text);
  const auto drafts = nimbra::ruleDraftsFromText(text);
  if (parsed.ok()) {
    check(drafts.size() == parsed.rules.size());
    std::string stored;
    for (std::size_t i = 0; i < drafts.size(); ++i) {
      check(drafts[i].isEnabled);
      check(!nimbra::ruleDraftLineError(drafts[i]));
      if (i > 0) stored += '\n';
      stored += drafts[i].ruleLine();
    }
    const auto again = nimbra::parseCaptureRules(stored);
    check(again.ok() && again.rules == parsed.rules);
  }

  // The rules page reads a file through this decoder before any of the above: the text is the
  // whole file as valid UTF-8, only a leading byte-order mark dropped.
  const auto read = nimbra::decodeRuleImportBytes(std::string(text));
  if (read.ok()) {
    check(nimbra::isValidUTF8(read.text));
    check(read.text == text || (text.starts_with("\xEF\xBB\xBF") && read.text == text.substr(3)));
  }

  if (const auto statistics = nimbra::RetainedCaptureStatistics::decodeJson(text)) {
    check(nimbra::RetainedCaptureStatistics::decodeJson(statistics->encodeJson()).has_value());
  }
  return 0;
}
