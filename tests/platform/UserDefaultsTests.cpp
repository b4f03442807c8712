#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <set>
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

// Waits until the file holds `key`, as a reader in another process would see it.
bool fileHolds(const std::filesystem::path& file, const std::string& key) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (UserDefaults(file).contains(key)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST_F(UserDefaultsTest, ABatchTakesEffectAtOnceAndReachesTheFileInOneWriteOffTheCallingThread) {
  UserDefaults defaults(file);
  std::atomic<int> writes = 0;
  std::atomic<bool> writtenHere = false;
  const auto caller = std::this_thread::get_id();
  defaults.setBeforeReplaceHookForTesting([&] {
    ++writes;
    if (std::this_thread::get_id() == caller) writtenHere = true;
    return true;
  });
  std::vector<std::string> heard;
  defaults.addObserver([&](const std::string& key) { heard.push_back(key); });
  {
    UserDefaults::WriteBatch burst(defaults);
    for (int i = 0; i < 13; ++i) {
      // Batches nest: the inner one ending writes nothing.
      UserDefaults::WriteBatch inner(defaults);
      EXPECT_TRUE(defaults.set("Nimbra.key" + std::to_string(i), std::int64_t{i}));
    }
    defaults.remove("Nimbra.key0");
    EXPECT_EQ(defaults.integerValue("Nimbra.key12"), 12) << "in effect at once";
    EXPECT_FALSE(defaults.contains("Nimbra.key0"));
    EXPECT_EQ(heard.size(), 14u) << "observers hear each change at once";
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing written while the burst lasts";
  }
  ASSERT_TRUE(fileHolds(file, "Nimbra.key12"));
  EXPECT_TRUE(defaults.flush());
  EXPECT_EQ(writes, 1);
  EXPECT_FALSE(writtenHere);
  UserDefaults reloaded(file);
  for (int i = 1; i < 13; ++i) EXPECT_EQ(reloaded.integerValue("Nimbra.key" + std::to_string(i)), i);
  EXPECT_FALSE(reloaded.contains("Nimbra.key0"));
}

TEST_F(UserDefaultsTest, AFailedBatchWriteIsReportedAndWrittenByTheNextOne) {
  UserDefaults defaults(file);
  defaults.set("kept", std::string("old"));
  std::atomic<bool> diskFull = true;
  defaults.setBeforeReplaceHookForTesting([&] { return !diskFull; });
  {
    UserDefaults::WriteBatch burst(defaults);
    defaults.set("kept", std::string("new"));
    defaults.set("added", true);
  }
  EXPECT_FALSE(defaults.flush());
  EXPECT_EQ(UserDefaults(file).stringValue("kept"), "old");
  EXPECT_EQ(defaults.stringValue("kept"), "new") << "the value stays in effect";

  diskFull = false;
  EXPECT_TRUE(defaults.flush());
  UserDefaults reloaded(file);
  EXPECT_EQ(reloaded.stringValue("kept"), "new");
  EXPECT_EQ(reloaded.boolValue("added"), true);
}

TEST_F(UserDefaultsTest, ValuesStoredTogetherAreInTheFileOnReturnOrNoneOfThemStays) {
  UserDefaults defaults(file);
  defaults.set("kept", std::string("old"));
  defaults.set("dropped", std::string("old"));
  std::atomic<int> writes = 0;
  bool diskFull = false;
  defaults.setBeforeReplaceHookForTesting([&] { return ++writes, !diskFull; });
  const auto change = [](UserDefaults& store) {
    store.set("kept", std::string("new"));
    store.remove("dropped");
    store.set("added", true);
  };

  EXPECT_TRUE(defaults.storeTogether(change));
  EXPECT_EQ(writes, 1) << "one write, on the calling thread, before returning";
  UserDefaults written(file);
  EXPECT_EQ(written.stringValue("kept"), "new");
  EXPECT_FALSE(written.contains("dropped"));
  EXPECT_EQ(written.boolValue("added"), true);

  // Back to the old values, with a change from before still waiting for the disk.
  ASSERT_TRUE(defaults.storeTogether([](UserDefaults& store) {
    store.set("kept", std::string("old"));
    store.set("dropped", std::string("old"));
    store.remove("added");
  }));
  diskFull = true;
  defaults.set("waiting", std::int64_t{1});
  std::vector<std::string> heard;
  defaults.addObserver([&](const std::string& key) { heard.push_back(key); });
  EXPECT_FALSE(defaults.storeTogether([&](UserDefaults& store) {
    change(store);
    store.set("waiting", std::int64_t{2});
  }));
  EXPECT_EQ(defaults.stringValue("kept"), "old") << "none of the changes stays";
  EXPECT_EQ(defaults.stringValue("dropped"), "old");
  EXPECT_FALSE(defaults.contains("added"));
  EXPECT_EQ(defaults.integerValue("waiting"), 1) << "back to the value that was waiting before";
  EXPECT_EQ(std::set<std::string>(heard.begin(), heard.end()),
            (std::set<std::string>{"kept", "dropped", "added", "waiting"}))
      << "each key is heard as changed and again as put back";
  EXPECT_EQ(heard.size(), 8u);

  diskFull = false;
  EXPECT_TRUE(defaults.flush());
  UserDefaults reloaded(file);
  EXPECT_EQ(reloaded.integerValue("waiting"), 1) << "what waited before still reaches the file";
  EXPECT_EQ(reloaded.stringValue("kept"), "old");
  EXPECT_FALSE(reloaded.contains("added"));
}

TEST_F(UserDefaultsTest, ABatchLearnsWhetherItsWriteReachedTheFile) {
  UserDefaults defaults(file);
  std::atomic<bool> diskFull = false;
  defaults.setBeforeReplaceHookForTesting([&] { return !diskFull.load(); });
  const auto outcome = [&](bool full, bool change) {
    diskFull = full;
    std::promise<bool> written;
    {
      UserDefaults::WriteBatch batch(defaults, [&](bool result) { written.set_value(result); });
      // A batch nested inside reports once, with the outer one's write.
      UserDefaults::WriteBatch inner(defaults);
      if (change) defaults.set("key", std::string(full ? "lost" : "stored"));
    }
    auto future = written.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  };
  EXPECT_TRUE(outcome(false, true));
  EXPECT_FALSE(outcome(true, true));
  EXPECT_EQ(UserDefaults(file).stringValue("key"), "stored");
  EXPECT_FALSE(outcome(true, false)) << "what is still waiting for the file is not written yet";
  EXPECT_TRUE(outcome(false, false)) << "a later write takes it";
  EXPECT_EQ(UserDefaults(file).stringValue("key"), "lost");
}

TEST_F(UserDefaultsTest, WritesKeepWhatAnotherProcessStoredMeanwhile) {
  UserDefaults ours(file);
  ours.set("Nimbra.appearance", std::string("light"));
  ours.set("Nimbra.shared", std::string("ours"));
  {
    UserDefaults theirs(file);
    theirs.set("Nimbra.localProxyPort", std::int64_t{9000});
    theirs.remove("Nimbra.shared");
  }
  ours.set("Nimbra.appearance", std::string("dark"));
  {
    UserDefaults::WriteBatch burst(ours);
    ours.set("Nimbra.menuBarStatus", false);
    // Reading the file again while our own change waits neither loses it nor takes it for theirs.
    ours.reload();
    EXPECT_EQ(ours.boolValue("Nimbra.menuBarStatus"), false);
  }
  EXPECT_TRUE(ours.flush());
  UserDefaults reloaded(file);
  EXPECT_EQ(reloaded.integerValue("Nimbra.localProxyPort"), 9000) << "their key survives our writes";
  EXPECT_FALSE(reloaded.contains("Nimbra.shared")) << "so does their removal of a key we did not change";
  EXPECT_EQ(reloaded.stringValue("Nimbra.appearance"), "dark");
  EXPECT_EQ(reloaded.boolValue("Nimbra.menuBarStatus"), false);
  EXPECT_EQ(ours.integerValue("Nimbra.localProxyPort"), 9000);
}

TEST_F(UserDefaultsTest, ABatchWrittenBeforeTheProcessIsKilledIsWhole) {
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child applies a burst of settings, says so and waits to be killed: no destructor and
    // no flush at exit ever runs in it.
    UserDefaults defaults(file);
    {
      UserDefaults::WriteBatch burst(defaults);
      for (int i = 0; i < 13; ++i) defaults.set("Nimbra.key" + std::to_string(i), std::string(200, 'a' + i));
    }
    const char done = 1;
    if (::write(ready[1], &done, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char done = 0;
  EXPECT_EQ(::read(ready[0], &done, 1), 1);
  ::close(ready[0]);
  const bool written = fileHolds(file, "Nimbra.key12");
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(written) << "the burst reaches the file without the process ending";
  EXPECT_TRUE(WIFSIGNALED(status));

  UserDefaults afterKill(file);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(afterKill.stringValue("Nimbra.key" + std::to_string(i)), std::string(200, 'a' + i));
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) entries.push_back(entry.path().filename());
  EXPECT_EQ(entries, std::vector<std::string>{"defaults.json"}) << "no temporary file left behind";
}

}  // namespace
}  // namespace nimbra
