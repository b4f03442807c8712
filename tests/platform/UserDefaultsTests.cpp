#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "platform/UserDefaults.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra {
namespace {

class UserDefaultsTest : public ::testing::Test {
 protected:
  testing::TemporaryFolder folder;
  std::filesystem::path file = folder / "config" / "defaults.json";
};

TEST_F(UserDefaultsTest, EveryTypeRoundTripsThroughTheFile) {
  {
    UserDefaults defaults(file);
    EXPECT_TRUE(defaults.set("Nimbra.enableMITM", false));
    defaults.set("Nimbra.localProxyPort", std::int64_t{8899});
    defaults.set("Nimbra.big", std::int64_t{9007199254740993});
    defaults.set("Nimbra.ratio", 1.0);
    defaults.set("Nimbra.captureRuleText", std::string("tcp domain a.test full\n# 注释"));
    defaults.set("Nimbra.mitmAllowlist", std::vector<std::string>{"a.test", "*.b.test"});
    defaults.set("Nimbra.systemProxyBackup", DefaultsData{0, 1, 2, 255});
  }
  UserDefaults reloaded(file);
  EXPECT_EQ(reloaded.boolValue("Nimbra.enableMITM"), false);
  EXPECT_EQ(reloaded.integerValue("Nimbra.localProxyPort"), 8899);
  EXPECT_EQ(reloaded.integerValue("Nimbra.big"), 9007199254740993);
  ASSERT_TRUE(std::holds_alternative<double>(*reloaded.value("Nimbra.ratio")));
  EXPECT_EQ(reloaded.doubleValue("Nimbra.ratio"), 1.0);
  EXPECT_EQ(reloaded.stringValue("Nimbra.captureRuleText"), "tcp domain a.test full\n# 注释");
  EXPECT_EQ(reloaded.stringListValue("Nimbra.mitmAllowlist"), (std::vector<std::string>{"a.test", "*.b.test"}));
  EXPECT_EQ(reloaded.dataValue("Nimbra.systemProxyBackup"), (DefaultsData{0, 1, 2, 255}));
}

TEST_F(UserDefaultsTest, AMissingKeyIsAbsentNotFalseAndTypesDoNotConvert) {
  UserDefaults defaults(file);
  EXPECT_FALSE(defaults.boolValue("Nimbra.enableMITM").has_value());
  defaults.set("Nimbra.enableMITM", false);
  EXPECT_EQ(defaults.boolValue("Nimbra.enableMITM"), false);
  defaults.set("Nimbra.port", std::string("8899"));
  EXPECT_FALSE(defaults.integerValue("Nimbra.port").has_value());
  defaults.set("Nimbra.count", std::int64_t{3});
  EXPECT_FALSE(defaults.boolValue("Nimbra.count").has_value());
  EXPECT_EQ(defaults.doubleValue("Nimbra.count"), 3.0);
  defaults.remove("Nimbra.enableMITM");
  EXPECT_FALSE(UserDefaults(file).contains("Nimbra.enableMITM"));
}

TEST_F(UserDefaultsTest, TheFileIsPrivateAndEditedFilesWithBadValuesLoseOnlyThoseValues) {
  {
    UserDefaults defaults(file);
    defaults.set("a", true);
  }
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  std::ofstream(file) << R"({"good": 1, "mixedList": ["a", 2], "null": null, "nested": {"x": 1}, "huge": 18446744073709551615})";
  UserDefaults reloaded(file);
  EXPECT_EQ(reloaded.integerValue("good"), 1);
  EXPECT_FALSE(reloaded.contains("mixedList"));
  EXPECT_FALSE(reloaded.contains("null"));
  EXPECT_FALSE(reloaded.contains("nested"));
  EXPECT_FALSE(reloaded.contains("huge"));
}

TEST_F(UserDefaultsTest, ACorruptFileIsAnEmptyStore) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "{\"a\": tru";
  UserDefaults defaults(file);
  EXPECT_FALSE(defaults.contains("a"));
  EXPECT_TRUE(defaults.set("a", true));
  EXPECT_EQ(UserDefaults(file).boolValue("a"), true);
}

TEST_F(UserDefaultsTest, ACrashBetweenWriteAndRenameLeavesThePreviousFileWhole) {
  UserDefaults defaults(file);
  defaults.set("kept", std::string("old"));
  defaults.setBeforeReplaceHookForTesting([] { return false; });
  EXPECT_FALSE(defaults.set("kept", std::string("new")));
  EXPECT_FALSE(defaults.set("added", true));

  UserDefaults afterCrash(file);
  EXPECT_EQ(afterCrash.stringValue("kept"), "old");
  EXPECT_FALSE(afterCrash.contains("added"));
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNoKey) {
  UserDefaults defaults(file);
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) defaults.set("k" + std::to_string(t) + "." + std::to_string(i), std::int64_t{i});
    });
  }
  for (auto& writer : writers) writer.join();
  UserDefaults reloaded(file);
  for (int t = 0; t < 8; ++t)
    for (int i = 0; i < 25; ++i)
      EXPECT_EQ(reloaded.integerValue("k" + std::to_string(t) + "." + std::to_string(i)), i);
}

TEST_F(UserDefaultsTest, ObserversHearEachChangedKeyAfterItIsStored) {
  UserDefaults defaults(file);
  std::vector<std::string> heard;
  const auto token = defaults.addObserver([&](const std::string& key) {
    heard.push_back(key);
    EXPECT_TRUE(UserDefaults(file).contains(key));
  });
  defaults.set("Nimbra.appearance", std::string("dark"));
  defaults.removeObserver(token);
  defaults.set("Nimbra.menuBarStatus", true);
  EXPECT_EQ(heard, std::vector<std::string>{"Nimbra.appearance"});
}

TEST_F(UserDefaultsTest, ReloadTakesChangesFromAnotherWriter) {
  UserDefaults first(file);
  UserDefaults second(file);
  second.set("Nimbra.localProxyPort", std::int64_t{9000});
  EXPECT_FALSE(first.contains("Nimbra.localProxyPort"));
  first.reload();
  EXPECT_EQ(first.integerValue("Nimbra.localProxyPort"), 9000);
}

}  // namespace
}  // namespace nimbra
