#include <gtest/gtest.h>

#include "platform/trust/FirefoxProfiles.h"

namespace nimbra::trust {
namespace {

TEST(FirefoxProfilesTest, ReadsRelativeAndAbsoluteProfilesInFileOrder) {
  const char* ini =
      "[Install4F96D1932A9F858E]\n"
      "Default=ignored.default-release\n"
      "\n"
      "[Profile1]\r\n"
      "Name=default\r\n"
      "IsRelative=1\r\n"
      "Path=abcd.default\r\n"
      "\n"
      "; a comment\n"
      "[Profile0]\n"
      "Name=elsewhere\n"
      "IsRelative=0\n"
      "Path=/data/firefox/../firefox/work\n"
      "\n"
      "[General]\n"
      "StartWithLastProfile=1\n"
      "Path=not-a-profile\n";
  EXPECT_EQ(firefoxProfileFolders(ini, "/home/u/.mozilla/firefox"),
            (std::vector<std::filesystem::path>{"/home/u/.mozilla/firefox/abcd.default", "/data/firefox/work"}));
}

TEST(FirefoxProfilesTest, LeavesOutPathsThatAreMissingOrLeaveTheFolder) {
  struct Case {
    const char* section;
    bool kept;
  };
  const Case cases[] = {
      {"IsRelative=1\nPath=p.default\n", true},
      {"Path=p.default\n", false},                    // no IsRelative: Firefox stops there too
      {"IsRelative=1\nPath=\n", false},
      {"IsRelative=1\nPath=../../.ssh\n", false},     // escapes the Firefox folder
      {"IsRelative=1\nPath=a/../../b\n", false},
      {"IsRelative=1\nPath=/etc\n", false},           // relative in name only
      {"IsRelative=0\nPath=relative/here\n", false},  // absolute in name only
      {"IsRelative=yes\nPath=p.default\n", false},
      {"IsRelative=1\nPath=with space/and=sign\n", true},
  };
  for (const auto& c : cases) {
    const std::string ini = std::string("[Profile0]\n") + c.section;
    EXPECT_EQ(firefoxProfileFolders(ini, "/f").size(), c.kept ? 1u : 0u) << c.section;
  }
}

TEST(FirefoxProfilesTest, KeepsAtMostTheProfileLimit) {
  std::string ini;
  for (int i = 0; i < 100; ++i) ini += "[Profile" + std::to_string(i) + "]\nIsRelative=1\nPath=p" + std::to_string(i) + "\n";
  EXPECT_EQ(firefoxProfileFolders(ini, "/f").size(), kFirefoxProfileLimit);
}

}  // namespace
}  // namespace nimbra::trust
