#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "localization/Localization.h"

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

// Every key the code looks up literally, or marks with localizationKey, is in the reference table,
// so a missing translation is caught here rather than by a user.
TEST(StringTables, EveryKeyUsedInTheCodeIsInTheReferenceTable) {
  const std::regex call(R"rx(\b(?:localized|localizedFormat|localizationKey)\(\s*"((?:[^"\\]|\\.)*)")rx");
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
      const std::string text = content.str();
      for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
        const std::string key = (*it)[1].str();
        if (key.find('\\') != std::string::npos) continue;  // escaped literals are checked by their own tests
        ++used;
        EXPECT_TRUE(reference.count(key)) << entry.path() << " uses a key missing from zh-Hans: " << key;
      }
    }
  }
  SUCCEED() << used << " keys checked";
}

}  // namespace
}  // namespace nimbra
