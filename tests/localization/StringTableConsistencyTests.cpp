#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>
#include <sstream>

#include "localization/Localization.h"
#include "tests/localization/LookupKeyScanner.h"

namespace nimbra {
namespace {

std::set<std::string> keysOf(std::string_view code) {
  std::set<std::string> keys;
  for (const auto& [key, text] : stringTable(code)) keys.insert(key);
  return keys;
}

TEST(StringTables, AllFourLanguagesHaveTheSameKeys) {
  const auto reference = keysOf("zh-Hans");
  ASSERT_FALSE(reference.empty());
  for (const auto code : {"en", "ja", "ko"}) {
    const auto keys = keysOf(code);
    for (const auto& key : reference) EXPECT_TRUE(keys.count(key)) << code << " lacks " << key;
    for (const auto& key : keys) EXPECT_TRUE(reference.count(key)) << code << " has extra " << key;
  }
}

TEST(StringTables, NoTranslationIsEmptyOrChangesThePlaceholders) {
  const std::regex placeholder(R"(%(\d+\$)?0?\d*(l{0,2}[dui]|@|s))");
  auto placeholders = [&](const std::string& text) {
    std::multiset<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it) {
      std::string p = it->str();
      if (p.find('$') == std::string::npos) p = "seq:" + p;
      found.insert(p);
    }
    return found;
  };
  for (const auto code : kInterfaceLanguageCodes) {
    for (const auto& [key, text] : stringTable(code)) {
      EXPECT_FALSE(text.empty()) << code << ": " << key;
      // Translations may reorder with positional placeholders, so compare counts when they do.
      const auto expected = placeholders(key), actual = placeholders(text);
      if (expected != actual) {
        EXPECT_EQ(expected.size(), actual.size()) << code << ": " << key << " → " << text;
      }
    }
  }
}

// The desktop has no "App Group": a folder the program cannot use is named as the folder it is.
TEST(StringTables, NoTextSpeaksOfAnAppGroup) {
  for (const auto code : kInterfaceLanguageCodes) {
    for (const auto& [key, text] : stringTable(code)) {
      EXPECT_EQ(key.find("App Group"), std::string::npos) << code << ": " << key;
      EXPECT_EQ(text.find("App Group"), std::string::npos) << code << ": " << text;
    }
  }
}

TEST(LookupKeyScanner, FindsEveryKeyACallCanLookUp) {
  const std::string source = R"cpp(
    // localized("in a comment") is no lookup; /* localized("nor here") */
    label = qt::localized("标题");
    text = localizedFormat("第 %@ 行\n\n%@", line, reason);
    other = localized(failed ? "失败" : "成功");
    joined = localized("前" "后");
    marked = localizationKey("\u4E2D\x41");
    table = localizedString(key, "en");
    number = 1'000'000; localized("after a digit separator");
    inner = qt::localizedFormat(choose("不是键"), value);
  )cpp";
  EXPECT_EQ(testing::lookupKeysInSource(source),
            (std::vector<std::string>{"标题", "第 %@ 行\n\n%@", "失败", "成功", "前后", "中A", "after a digit separator"}));
}

// Every key the code can look up, marks with localizationKey or passes to a lookup through a
// conditional, is in the reference table, so a missing translation is caught here rather than
// by a user. A scan that finds no key at all has lost its way and fails.
TEST(StringTables, EveryKeyUsedInTheCodeIsInTheReferenceTable) {
  const auto reference = keysOf("zh-Hans");
  std::size_t used = 0;
  const std::filesystem::path root = NIMBRA_SOURCE_DIR;
  for (const auto* folder : {"engine", "records", "localization", "app", "ui", "platform", "tools"}) {
    if (!std::filesystem::exists(root / folder)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      const auto extension = entry.path().extension();
      if (extension != ".cpp" && extension != ".h") continue;
      std::ifstream in(entry.path());
      std::stringstream content;
      content << in.rdbuf();
      for (const auto& key : testing::lookupKeysInSource(content.str())) {
        ++used;
        EXPECT_TRUE(reference.count(key)) << entry.path() << " uses a key missing from zh-Hans: " << key;
      }
    }
  }
  ASSERT_GT(used, 0u) << "no key found in the code: the scan checks nothing";
  SUCCEED() << used << " keys checked";
}

}  // namespace
}  // namespace nimbra
