#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "platform/FolderHandle.h"
#include "platform/UserDefaults.h"
#include "tests/support/HeldSettingsWrites.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/SharedFolderLayout.h"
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

// The file's bytes whatever its mode: one a test left unreadable to its owner is opened for
// reading just long enough, as root would read it, so the test checks the same bytes as any runner.
std::string bytesOf(const std::filesystem::path& path) {
  struct stat info {};
  const bool unreadable = ::stat(path.c_str(), &info) == 0 && ::access(path.c_str(), R_OK) != 0;
  if (unreadable) ::chmod(path.c_str(), (info.st_mode & 07777) | S_IRUSR);
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  if (unreadable) ::chmod(path.c_str(), info.st_mode & 07777);
  return bytes;
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes, mode_t mode = 0600) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The copies of the settings file kept beside it, by name.
std::vector<std::filesystem::path> keptCopies(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> copies;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
    if (entry.path().filename().string().starts_with(file.filename().string() + ".unreadable-")) copies.push_back(entry.path());
  std::sort(copies.begin(), copies.end());
  return copies;
}

using Problem = UserDefaults::UnreadableFile::Problem;

// What a user wrote by hand: the port, a rule and the consent, with one of the faults a hand, a
// full disk or a restored backup leaves behind.
const std::string kCutShort =
    R"({"Nimbra.localProxyPort": 45123, "Nimbra.captureRuleText": "HTTP host example.com full\n",)" "\n";
const std::string kNotAnObject = "[\"Nimbra.localProxyPort\", 45123]\n";
const std::string kNotUTF8 = "{\n  \"Nimbra.captureRuleText\": \"HTTP host caf\xE9.example full\"\n}\n";
const std::string kReadable = "{\"Nimbra.localProxyPort\": 45123, \"Nimbra.legalConsent.acceptedVersion\": \"v1\"}\n";

TEST_F(UserDefaultsTest, AFileThatCannotBeReadAsSettingsIsNeverWrittenOver) {
  const struct {
    const char* what;
    std::optional<std::string> bytes;  // none: no file
    mode_t mode;
    std::optional<Problem> problem;
    std::size_t line;
    bool kept;  // a copy beside it; else the file itself stays
  } cases[] = {
      {"cut short", kCutShort, 0600, Problem::malformed, 1, true},
      {"not an object", kNotAnObject, 0600, Problem::notAnObject, 0, true},
      {"not UTF-8", kNotUTF8, 0600, Problem::notUTF8, 2, true},
      {"no permission to read", kReadable, 0200, Problem::cannotOpen, 0, false},
      {"missing", std::nullopt, 0, std::nullopt, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TemporaryFolder home;
    const auto settings = home / "nimbra-zorve" / "defaults.json";
    std::filesystem::create_directories(settings.parent_path());
    std::filesystem::permissions(settings.parent_path(), std::filesystem::perms::owner_all);
    if (c.bytes) writeBytes(settings, *c.bytes, c.mode);
    std::optional<UserDefaults::UnreadableFile> found;
    {
      testing::AsOrdinaryUser user({settings.parent_path()});
      // Start, change a setting, quit.
      UserDefaults defaults(settings);
      found = defaults.unreadableFile();
      EXPECT_FALSE(defaults.contains("Nimbra.localProxyPort"));
      EXPECT_EQ(defaults.set("Nimbra.appearance", std::string("dark")), c.problem != Problem::cannotOpen);
      EXPECT_EQ(defaults.stringValue("Nimbra.appearance"), "dark") << "in effect for the run either way";
    }
    ASSERT_EQ(found.has_value(), c.problem.has_value());
    const auto copies = keptCopies(settings);
    if (!c.problem) {
      EXPECT_TRUE(copies.empty());
      EXPECT_EQ(UserDefaults(settings).stringValue("Nimbra.appearance"), "dark");
      continue;
    }
    EXPECT_EQ(found->problem, *c.problem);
    EXPECT_EQ(found->line, c.line);
    if (c.problem == Problem::cannotOpen) {
      EXPECT_EQ(found->systemError, EACCES);
    }
    if (!c.kept) {
      EXPECT_FALSE(found->keptCopy);
      EXPECT_TRUE(copies.empty());
      EXPECT_EQ(bytesOf(settings), *c.bytes) << "left as it was";
      EXPECT_EQ(modeOf(settings), c.mode);
      continue;
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(found->keptCopy, copies.front());
    EXPECT_TRUE(std::regex_match(copies.front().filename().string(),
                                 std::regex(R"(defaults\.json\.unreadable-\d{8}-\d{6})")))
        << copies.front();
    EXPECT_EQ(bytesOf(copies.front()), *c.bytes) << "kept byte for byte";
    EXPECT_EQ(modeOf(copies.front()), 0600u);
    const UserDefaults after(settings);
    EXPECT_FALSE(after.unreadableFile());
    EXPECT_EQ(after.stringValue("Nimbra.appearance"), "dark") << "the new file holds the run's settings";

    // The same broken file at the next start (put back, or never replaced) is not kept twice.
    writeBytes(settings, *c.bytes);
    const UserDefaults again(settings);
    ASSERT_TRUE(again.unreadableFile());
    EXPECT_EQ(again.unreadableFile()->keptCopy, copies.front());
    EXPECT_EQ(keptCopies(settings), copies);
  }
}

TEST_F(UserDefaultsTest, AFileMendedDuringTheRunTakesTheChangesMadeMeanwhile) {
  writeBytes(file, kReadable, 0200);
  std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all);
  {
    testing::AsOrdinaryUser user({file.parent_path()});
    UserDefaults defaults(file);
    ASSERT_TRUE(defaults.unreadableFile());
    EXPECT_FALSE(defaults.set("Nimbra.appearance", std::string("dark")));
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(defaults.set("Nimbra.menuBarStatus", false));
  }
  const UserDefaults after(file);
  EXPECT_EQ(after.integerValue("Nimbra.localProxyPort"), 45123) << "what the user wrote stays";
  EXPECT_EQ(after.stringValue("Nimbra.legalConsent.acceptedVersion"), "v1");
  EXPECT_EQ(after.stringValue("Nimbra.appearance"), "dark") << "the change that waited is written too";
  EXPECT_EQ(after.boolValue("Nimbra.menuBarStatus"), false);
  EXPECT_TRUE(keptCopies(file).empty());
}

TEST_F(UserDefaultsTest, AFileBrokenDuringTheRunIsKeptBeforeItIsWrittenOver) {
  writeBytes(file, kReadable);
  UserDefaults defaults(file);
  EXPECT_FALSE(defaults.unreadableFile());
  // An edit by hand while the program runs, saved with a fault.
  writeBytes(file, kCutShort);
  EXPECT_TRUE(defaults.set("Nimbra.appearance", std::string("dark")));
  const auto copies = keptCopies(file);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(bytesOf(copies.front()), kCutShort);
  const UserDefaults after(file);
  EXPECT_EQ(after.integerValue("Nimbra.localProxyPort"), 45123) << "the settings in effect are written whole";
  EXPECT_EQ(after.stringValue("Nimbra.appearance"), "dark");
}

TEST_F(UserDefaultsTest, AnUnreadableFileThatCannotBeKeptIsLeftAloneUntilItIsMended) {
  writeBytes(file, kCutShort);
  const auto folder = file.parent_path();
  {
    testing::AsOrdinaryUser user({folder});
    // No room for a copy beside it.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    UserDefaults defaults(file);
    ASSERT_TRUE(defaults.unreadableFile());
    EXPECT_FALSE(defaults.unreadableFile()->keptCopy);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_FALSE(defaults.set("Nimbra.appearance", std::string("dark")))
        << "the user was told it stays as it is, so it does, room or not";
    EXPECT_EQ(bytesOf(file), kCutShort);
    EXPECT_TRUE(keptCopies(file).empty());

    writeBytes(file, kReadable);
    EXPECT_TRUE(defaults.set("Nimbra.menuBarStatus", false));
  }
  const UserDefaults after(file);
  EXPECT_EQ(after.integerValue("Nimbra.localProxyPort"), 45123);
  EXPECT_EQ(after.stringValue("Nimbra.appearance"), "dark");
  EXPECT_EQ(after.boolValue("Nimbra.menuBarStatus"), false);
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


namespace settings_paths {

// What the user wrote: values of their own beside keys the program never touches.
const std::string kUsersOwnSettings = R"({
  "Nimbra.appearance": "dark",
  "Nimbra.headerOnlyCapture": true,
  "Nimbra.jsonlLimitMB": 77,
  "Nimbra.mitmAllowlist": ["a.example"],
  "Nimbra.rotateCaptureFiles": false,
  "Nimbra.localProxyPort": 45123,
  "my.notes": "keep me"
})";

// What a settings page shows when the run started without the file: the defaults.
void storePageValues(UserDefaults& defaults, bool menuBarStatus) {
  defaults.set("Nimbra.appearance", std::string("system"));
  defaults.set("Nimbra.headerOnlyCapture", false);
  defaults.set("Nimbra.jsonlLimitMB", std::int64_t{50});
  defaults.set("Nimbra.mitmAllowlist", std::vector<std::string>{});
  defaults.set("Nimbra.rotateCaptureFiles", true);
  defaults.set("Nimbra.menuBarStatus", menuBarStatus);
}

}  // namespace settings_paths

// Every way the user's own settings file can be found, changed or replaced while the program
// runs: a page that applies all it shows changes only what the user changed, bytes after the
// settings object are kept as unreadable, a file damaged during the run is kept (and said so once),
// and a file that is a symbolic link stays one.
TEST_F(UserDefaultsTest, WhatTheUserWroteSurvivesEveryPathOfTheFile) {
  using namespace settings_paths;
  const std::string kValidObject = R"({"Nimbra.localProxyPort": 45123, "Nimbra.appearance": "dark"})";
  const std::string kNulAndMore = kValidObject + std::string(1, '\0') + R"({"my.notes":"keep me"})";
  const std::string kTextAfter = kValidObject + "\n# my notes: keep me\n";
  enum class Disk { file, link, danglingLink };
  const struct {
    const char* what;
    std::string bytes;
    mode_t mode;
    Disk disk;
    std::optional<std::string> handEditDuringRun;  // saved between the start and the first change
    std::optional<std::string> kept;                // the one copy kept beside the file
    int keptNotices;
    std::map<std::string, std::optional<DefaultsValue>> after;  // none: absent
  } cases[] = {
      {"mended while running", kUsersOwnSettings, 0000, Disk::file, std::nullopt, std::nullopt, 0,
       {{"Nimbra.appearance", std::string("dark")},
        {"Nimbra.headerOnlyCapture", true},
        {"Nimbra.jsonlLimitMB", std::int64_t{77}},
        {"Nimbra.mitmAllowlist", std::vector<std::string>{"a.example"}},
        {"Nimbra.rotateCaptureFiles", false},
        {"Nimbra.localProxyPort", std::int64_t{45123}},
        {"my.notes", std::string("keep me")},
        {"Nimbra.menuBarStatus", false}}},
      {"a NUL byte and more after the object", kNulAndMore, 0600, Disk::file, std::nullopt, kNulAndMore, 1,
       {{"Nimbra.localProxyPort", std::nullopt}, {"Nimbra.menuBarStatus", false}}},
      {"text after the object", kTextAfter, 0600, Disk::file, std::nullopt, kTextAfter, 1,
       {{"Nimbra.localProxyPort", std::nullopt}, {"Nimbra.menuBarStatus", false}}},
      {"damaged by hand during the run", kUsersOwnSettings, 0600, Disk::file, kNulAndMore, kNulAndMore, 1,
       {{"Nimbra.appearance", std::string("system")}, {"Nimbra.localProxyPort", std::int64_t{45123}},
        {"my.notes", std::string("keep me")}, {"Nimbra.menuBarStatus", false}}},
      {"a symbolic link", kUsersOwnSettings, 0600, Disk::link, std::nullopt, std::nullopt, 0,
       {{"Nimbra.appearance", std::string("system")}, {"my.notes", std::string("keep me")},
        {"Nimbra.menuBarStatus", false}}},
      {"a link to a file not made yet in its folder", "", 0600, Disk::danglingLink, std::nullopt, std::nullopt, 0,
       {{"Nimbra.appearance", std::string("system")}, {"Nimbra.menuBarStatus", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TemporaryFolder home;
    const auto settings = home / "config" / "defaults.json";
    const auto target = home / "dotfiles" / "nimbra.json";
    std::filesystem::create_directories(settings.parent_path());
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::permissions(settings.parent_path(), std::filesystem::perms::owner_all);
    if (c.disk == Disk::file) writeBytes(settings, c.bytes, c.mode);
    if (c.disk == Disk::link) writeBytes(target, c.bytes, c.mode);
    if (c.disk != Disk::file) std::filesystem::create_symlink("../dotfiles/nimbra.json", settings);

    int keptNotices = 0;
    std::optional<std::filesystem::path> noticed;
    {
      testing::AsOrdinaryUser user({home.path()});
      UserDefaults defaults(settings);
      defaults.addUnreadableFileObserver([&](const UserDefaults::UnreadableFile& kept) {
        ++keptNotices;
        noticed = kept.keptCopy;
      });
      // What the run started with, as the program reads it: the file's values or the defaults.
      defaults.noteStartingValues([&](UserDefaults& store) {
        store.set("Nimbra.appearance", defaults.stringValue("Nimbra.appearance").value_or("system"));
        store.set("Nimbra.headerOnlyCapture", defaults.boolValue("Nimbra.headerOnlyCapture").value_or(false));
        store.set("Nimbra.jsonlLimitMB", defaults.integerValue("Nimbra.jsonlLimitMB").value_or(50));
        store.set("Nimbra.mitmAllowlist", defaults.stringListValue("Nimbra.mitmAllowlist").value_or(std::vector<std::string>{}));
        store.set("Nimbra.rotateCaptureFiles", defaults.boolValue("Nimbra.rotateCaptureFiles").value_or(true));
        store.set("Nimbra.menuBarStatus", true);
      });
      EXPECT_FALSE(defaults.contains("Nimbra.menuBarStatus")) << "noting the start changes nothing";
      if (c.handEditDuringRun) writeBytes(settings, *c.handEditDuringRun);
      // The user flips one switch and applies the page, twice.
      for (int apply = 0; apply < 2; ++apply) {
        UserDefaults::WriteBatch batch(defaults);
        storePageValues(defaults, false);
      }
      EXPECT_EQ(defaults.flush(), c.mode != 0000);
      EXPECT_EQ(defaults.isWaitingForUnreadableFile(), c.mode == 0000);
      if (c.mode == 0000) {
        std::filesystem::permissions(settings, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_EQ(bytesOf(settings), c.bytes) << "left alone while it could not be read";
      }
    }  // quit

    const auto copies = keptCopies(settings);
    if (c.kept) {
      EXPECT_EQ(copies.size(), 1u);
      if (copies.size() != 1u) continue;
      EXPECT_EQ(bytesOf(copies.front()), *c.kept) << "kept byte for byte";
      EXPECT_EQ(noticed, copies.front());
    } else {
      EXPECT_TRUE(copies.empty());
    }
    EXPECT_EQ(keptNotices, c.keptNotices);
    EXPECT_EQ(std::filesystem::is_symlink(settings), c.disk != Disk::file) << "a link stays a link, even one that led nowhere";
    if (c.disk != Disk::file) {
      EXPECT_EQ(modeOf(target), 0600u);
    }
    const UserDefaults after(settings);
    EXPECT_FALSE(after.unreadableFile());
    for (const auto& [key, value] : c.after) EXPECT_EQ(after.value(key), value) << key;
  }
}


namespace own_way {

// A file laid out by hand: a byte-order mark, CR LF line ends, keys in no order, four-space
// indentation, an escaped character and a key written twice.
const std::string kLaidOutByHand =
    "\xEF\xBB\xBF{\r\n    \"my.notes\": \"caf\\u00e9 \\/ keep me\",\r\n    \"Nimbra.appearance\": \"light\",\r\n"
    "    \"Nimbra.jsonlLimitMB\": 77,\r\n    \"Nimbra.appearance\": \"dark\",\r\n    \"Nimbra.mitmAllowlist\": [ \"a.example\" ],\r\n"
    "    \"Nimbra.headerOnlyCapture\": true\r\n}\r\n";

struct Layout {
  std::filesystem::path home;
  std::filesystem::path settings = home / "config" / "nimbra-zorve" / "defaults.json";
  std::filesystem::path dotfiles = home / "dotfiles" / "nimbra-zorve";
};

// What a run took for its values: the file's, or the defaults when it could not read it.
void noteWhatTheRunStartedWith(UserDefaults& defaults) {
  defaults.noteStartingValues([&](UserDefaults& store) {
    store.set("Nimbra.appearance", defaults.stringValue("Nimbra.appearance").value_or("system"));
    store.set("Nimbra.headerOnlyCapture", defaults.boolValue("Nimbra.headerOnlyCapture").value_or(false));
    store.set("Nimbra.jsonlLimitMB", defaults.integerValue("Nimbra.jsonlLimitMB").value_or(50));
    store.set("Nimbra.mitmAllowlist", defaults.stringListValue("Nimbra.mitmAllowlist").value_or(std::vector<std::string>{}));
    store.set("Nimbra.rotateCaptureFiles", defaults.boolValue("Nimbra.rotateCaptureFiles").value_or(true));
    store.set("Nimbra.menuBarStatus", defaults.boolValue("Nimbra.menuBarStatus").value_or(true));
  });
}

void mend(const Layout& layout) {
  std::filesystem::permissions(layout.settings, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace own_way

// The settings file kept the user's own way: in a linked folder, laid out by hand, made read-only,
// unreadable at the start and mended later. What the user changed in the run reaches the file
// with its last value; nothing else changes a byte of it, and nothing gives back a permission the
// user took away.
TEST_F(UserDefaultsTest, TheFileIsWrittenOnlyWithWhatTheUserChangedAndOnlyWhereTheUserAllows) {
  using namespace settings_paths;
  using namespace own_way;
  using Values = std::map<std::string, std::optional<DefaultsValue>>;
  const Values kUsersOwnValues = {{"Nimbra.appearance", std::string("dark")},
                                  {"Nimbra.headerOnlyCapture", true},
                                  {"Nimbra.jsonlLimitMB", std::int64_t{77}},
                                  {"Nimbra.mitmAllowlist", std::vector<std::string>{"a.example"}},
                                  {"Nimbra.rotateCaptureFiles", false},
                                  {"Nimbra.localProxyPort", std::int64_t{45123}},
                                  {"my.notes", std::string("keep me")}};
  const auto withChanges = [&](Values changes) {
    Values values = kUsersOwnValues;
    for (auto& [key, value] : changes) values[key] = std::move(value);
    return values;
  };
  enum class Outcome { written, untouched, refused };
  const struct {
    const char* what;
    std::function<void(const Layout&)> arrange;
    std::function<void(UserDefaults&, const Layout&)> run;
    Outcome outcome;
    Values after;  // none: absent
  } cases[] = {
      {"a settings folder linked into the user's dotfiles",
       [](const Layout& l) {
         writeBytes(l.dotfiles / "defaults.json", kUsersOwnSettings, 0644);
         std::filesystem::permissions(l.dotfiles, static_cast<std::filesystem::perms>(0755));
         std::filesystem::create_directories(l.settings.parent_path().parent_path());
         std::filesystem::create_directory_symlink("../dotfiles/nimbra-zorve", l.settings.parent_path());
       },
       [](UserDefaults& defaults, const Layout&) { EXPECT_TRUE(defaults.set("Nimbra.menuBarStatus", false)); },
       Outcome::written, withChanges({{"Nimbra.menuBarStatus", false}})},
      {"defaults restored while the file could not be read, then mended",
       [](const Layout& l) { writeBytes(l.settings, kUsersOwnSettings, 0000); },
       [](UserDefaults& defaults, const Layout& l) {
         noteWhatTheRunStartedWith(defaults);
         {
           UserDefaults::WriteBatch batch(defaults);
           defaults.countAsChanged({"Nimbra.appearance", "Nimbra.headerOnlyCapture", "Nimbra.jsonlLimitMB",
                                    "Nimbra.rotateCaptureFiles", "Nimbra.menuBarStatus"});
           storePageValues(defaults, true);
         }
         EXPECT_FALSE(defaults.flush());
         mend(l);
       },
       Outcome::written,
       withChanges({{"Nimbra.appearance", std::string("system")},
                    {"Nimbra.headerOnlyCapture", false},
                    {"Nimbra.jsonlLimitMB", std::int64_t{50}},
                    {"Nimbra.rotateCaptureFiles", true},
                    {"Nimbra.menuBarStatus", true}})},
      {"a value set and set back while the file could not be read, then mended",
       [](const Layout& l) { writeBytes(l.settings, kUsersOwnSettings, 0000); },
       [](UserDefaults& defaults, const Layout& l) {
         noteWhatTheRunStartedWith(defaults);
         EXPECT_FALSE(defaults.set("Nimbra.appearance", std::string("light")));
         storePageValues(defaults, true);  // the page applied again, the appearance set back
         mend(l);
       },
       Outcome::written, withChanges({{"Nimbra.appearance", std::string("system")}})},
      {"a value set back while its write is under way",
       [](const Layout& l) { writeBytes(l.settings, kUsersOwnSettings, 0000); },
       [](UserDefaults& defaults, const Layout& l) {
         noteWhatTheRunStartedWith(defaults);
         mend(l);
         testing::HeldSettingsWrites held(defaults, {true});
         { UserDefaults::WriteBatch batch(defaults); defaults.set("Nimbra.appearance", std::string("light")); }
         EXPECT_TRUE(held.holdNext([&] {
           UserDefaults::WriteBatch batch(defaults);
           defaults.set("Nimbra.appearance", std::string("system"));
         }));
         EXPECT_TRUE(defaults.flush());
       },
       Outcome::written, withChanges({{"Nimbra.appearance", std::string("system")}})},
      {"a failed write with a key set again meanwhile",
       [](const Layout& l) { writeBytes(l.settings, kUsersOwnSettings, 0000); },
       [](UserDefaults& defaults, const Layout& l) {
         noteWhatTheRunStartedWith(defaults);
         mend(l);
         testing::HeldSettingsWrites held(defaults, {false});
         {
           UserDefaults::WriteBatch batch(defaults);
           defaults.set("Nimbra.appearance", std::string("light"));
           defaults.set("Nimbra.jsonlLimitMB", std::int64_t{64});
         }
         EXPECT_TRUE(held.holdNext([&] {
           UserDefaults::WriteBatch batch(defaults);
           defaults.set("Nimbra.appearance", std::string("system"));
         }));
         EXPECT_TRUE(defaults.flush());
       },
       Outcome::written,
       withChanges({{"Nimbra.appearance", std::string("system")}, {"Nimbra.jsonlLimitMB", std::int64_t{64}}})},
      {"every value stored as the file has it",
       [](const Layout& l) { writeBytes(l.settings, kLaidOutByHand, 0600); },
       [](UserDefaults& defaults, const Layout&) {
         noteWhatTheRunStartedWith(defaults);
         {
           UserDefaults::WriteBatch batch(defaults);
           defaults.set("Nimbra.appearance", std::string("light"));  // and back before the batch ends
           storePageValues(defaults, true);
           defaults.set("Nimbra.appearance", std::string("dark"));
           defaults.set("Nimbra.headerOnlyCapture", true);
           defaults.set("Nimbra.jsonlLimitMB", std::int64_t{77});
           defaults.set("Nimbra.mitmAllowlist", std::vector<std::string>{"a.example"});
           defaults.remove("Nimbra.rotateCaptureFiles");
           defaults.remove("Nimbra.menuBarStatus");
         }
         EXPECT_TRUE(defaults.flush());
         EXPECT_TRUE(defaults.set("my.notes", std::string("caf\xC3\xA9 / keep me")));
       },
       Outcome::untouched,
       {{"Nimbra.appearance", std::string("dark")}, {"my.notes", std::string("caf\xC3\xA9 / keep me")}}},
      {"a file the user made read-only",
       [](const Layout& l) { writeBytes(l.settings, kUsersOwnSettings, 0444); },
       [](UserDefaults& defaults, const Layout&) {
         EXPECT_FALSE(defaults.set("Nimbra.menuBarStatus", false));
         EXPECT_FALSE(defaults.isWaitingForUnreadableFile()) << "it can be read: it cannot be written";
       },
       Outcome::refused, kUsersOwnValues},
      {"a folder the user made read-only",
       [](const Layout& l) {
         writeBytes(l.settings, kUsersOwnSettings, 0600);
         std::filesystem::permissions(l.settings.parent_path(), static_cast<std::filesystem::perms>(0500));
       },
       [](UserDefaults& defaults, const Layout&) {
         EXPECT_FALSE(defaults.set("Nimbra.menuBarStatus", false));
         EXPECT_FALSE(defaults.flush());
       },
       Outcome::refused, kUsersOwnValues},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TemporaryFolder home;
    const Layout layout{home.path()};
    std::filesystem::create_directories(layout.dotfiles);
    c.arrange(layout);
    const auto real = std::filesystem::canonical(layout.settings.parent_path()) / "defaults.json";
    const auto folderMode = modeOf(real.parent_path());
    const auto fileMode = modeOf(real);
    struct stat before {};
    ::stat(real.c_str(), &before);
    const std::string bytesBefore = bytesOf(real);
    const bool linked = std::filesystem::is_symlink(layout.settings.parent_path());
    {
      testing::AsOrdinaryUser user({home.path()});
      UserDefaults defaults(layout.settings);
      c.run(defaults, layout);
    }  // quit
    struct stat after {};
    ::stat(real.c_str(), &after);
    switch (c.outcome) {
      case Outcome::written:
        EXPECT_EQ(modeOf(real), 0600u);
        EXPECT_EQ(modeOf(real.parent_path()), 0700u);
        break;
      case Outcome::untouched:
        EXPECT_EQ(bytesOf(real), bytesBefore) << "byte for byte";
        EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        break;
      case Outcome::refused:
        EXPECT_EQ(bytesOf(real), bytesBefore);
        EXPECT_EQ(modeOf(real), fileMode) << "the user's permissions stay";
        EXPECT_EQ(modeOf(real.parent_path()), folderMode & 0700) << "group and other may lose access, the user nothing";
        break;
    }
    EXPECT_EQ(std::filesystem::is_symlink(layout.settings.parent_path()), linked) << "a linked folder stays linked";
    EXPECT_TRUE(keptCopies(real).empty());
    std::filesystem::permissions(real.parent_path(), std::filesystem::perms::owner_all);
    const UserDefaults afterQuit(layout.settings);
    for (const auto& [key, value] : c.after) EXPECT_EQ(afterQuit.value(key), value) << key;
  }
}

// An observer that stores a setting itself, on the thread that wrote: it runs with none of the
// store's locks held, so it does not wait on itself.
TEST_F(UserDefaultsTest, AnObserverOfAKeptFileMayStoreASettingItself) {
  writeBytes(file, kReadable);
  UserDefaults defaults(file);
  int heard = 0;
  defaults.addUnreadableFileObserver([&](const UserDefaults::UnreadableFile&) {
    ++heard;
    EXPECT_TRUE(defaults.set("Nimbra.settingsFileKeptNoticeShown", true));
  });
  writeBytes(file, kCutShort);  // damaged by hand while the program runs
  EXPECT_TRUE(defaults.set("Nimbra.appearance", std::string("dark")));
  EXPECT_EQ(heard, 1);
  const UserDefaults after(file);
  EXPECT_EQ(after.boolValue("Nimbra.settingsFileKeptNoticeShown"), true);
  EXPECT_EQ(after.stringValue("Nimbra.appearance"), "dark");
}

namespace whose {

// What another user's settings would make of the user's run: their language and their consent.
const std::string kTheirSettings =
    R"({"Nimbra.interfaceLanguage": "en", "Nimbra.legalConsent.acceptedVersion": "v1"})" "\n";

using Layout = testing::SharedFolderLayout;

}  // namespace whose

// The settings of another user are neither taken for the user's (their language, their consent)
// nor written: a folder, a file or a link of someone else's on the way, at the last or at a middle
// level, leaves the run on the defaults with the part named; root's link (a system link) is
// followed, and a part swapped while a write is under way changes nothing outside the folder that
// was checked.
TEST_F(UserDefaultsTest, NothingOfAnotherUsersIsReadOrWritten) {
  if (!testing::canHandOverFiles()) GTEST_SKIP() << "only root can make files of another user";
  using namespace whose;
  using Reason = PathRefusal::Reason;
  struct Arranged {
    std::filesystem::path settings;                  // the file the store is given
    std::vector<std::filesystem::path> theirs;       // handed to another user
    std::vector<std::filesystem::path> roots;        // left to root inside the home
    std::function<void()> armWhileWriting = [] {};   // runs just before the write
  };
  const struct {
    const char* what;
    std::function<Arranged(const Layout&)> arrange;
    std::optional<Reason> refusal;  // none: the file is the user's to read
    std::function<std::filesystem::path(const Layout&)> where;
    std::function<std::filesystem::path(const Layout&)> real;  // the file actually read and written
    std::optional<bool> written;  // none: either way, so long as nothing lands outside
  } cases[] = {
      {"another user's folder",
       [](const Layout& l) {
         writeBytes(l.shared / "nimbra-zorve" / "defaults.json", kTheirSettings);
         return Arranged{l.shared / "nimbra-zorve" / "defaults.json", {l.shared / "nimbra-zorve"}, {}};
       },
       Reason::anotherUsersFolder, [](const Layout& l) { return l.shared / "nimbra-zorve"; },
       [](const Layout& l) { return l.shared / "nimbra-zorve" / "defaults.json"; }, false},
      {"another user's file in the user's folder",
       [](const Layout& l) {
         writeBytes(l.settingsFolder / "defaults.json", kTheirSettings);
         return Arranged{l.settingsFolder / "defaults.json", {l.settingsFolder / "defaults.json"}, {}};
       },
       Reason::anotherUsersFile, [](const Layout& l) { return l.settingsFolder / "defaults.json"; },
       [](const Layout& l) { return l.settingsFolder / "defaults.json"; }, false},
      {"a link of another user at the last level",
       [](const Layout& l) {
         writeBytes(l.dotfiles / "nimbra-zorve" / "defaults.json", kTheirSettings);
         std::filesystem::create_directory_symlink(l.dotfiles / "nimbra-zorve", l.shared / "nimbra-zorve");
         return Arranged{l.shared / "nimbra-zorve" / "defaults.json", {l.shared / "nimbra-zorve"}, {}};
       },
       Reason::anotherUsersLink, [](const Layout& l) { return l.shared / "nimbra-zorve"; },
       [](const Layout& l) { return l.dotfiles / "nimbra-zorve" / "defaults.json"; }, false},
      {"a link of another user at a middle level",
       [](const Layout& l) {
         writeBytes(l.dotfiles / "nimbra-zorve" / "defaults.json", kTheirSettings);
         std::filesystem::create_directory_symlink(l.dotfiles, l.shared / "config");
         return Arranged{l.shared / "config" / "nimbra-zorve" / "defaults.json", {l.shared / "config"}, {}};
       },
       Reason::anotherUsersLink, [](const Layout& l) { return l.shared / "config"; },
       [](const Layout& l) { return l.dotfiles / "nimbra-zorve" / "defaults.json"; }, false},
      {"a link of another user in place of the file",
       [](const Layout& l) {
         writeBytes(l.dotfiles / "nimbra.json", kTheirSettings);
         std::filesystem::create_directories(l.settingsFolder);
         std::filesystem::create_symlink(l.dotfiles / "nimbra.json", l.settingsFolder / "defaults.json");
         return Arranged{l.settingsFolder / "defaults.json", {l.settingsFolder / "defaults.json"}, {}};
       },
       Reason::anotherUsersLink, [](const Layout& l) { return l.settingsFolder / "defaults.json"; },
       [](const Layout& l) { return l.dotfiles / "nimbra.json"; }, false},
      {"root's link, followed",
       [](const Layout& l) {
         writeBytes(l.settingsFolder / "defaults.json", kTheirSettings);
         std::filesystem::create_directory_symlink(l.config, l.roots / "config");
         return Arranged{l.roots / "config" / "nimbra-zorve" / "defaults.json", {}, {}};
       },
       std::nullopt, nullptr, [](const Layout& l) { return l.settingsFolder / "defaults.json"; }, true},
      {"the user's folder swapped for another user's link while a write is under way",
       [](const Layout& l) {
         writeBytes(l.settingsFolder / "defaults.json", kTheirSettings);
         // Where the one who planted the link would have the file go: open to anyone.
         std::filesystem::create_directories(l.elsewhere);
         std::filesystem::permissions(l.elsewhere, static_cast<std::filesystem::perms>(0777));
         const auto folder = l.settingsFolder;
         const auto elsewhere = l.elsewhere;
         const auto movedAway = l.home / "moved-away";
         return Arranged{l.settingsFolder / "defaults.json", {}, {}, [folder, elsewhere, movedAway] {
                           FolderHandle::setCheckedHookForTesting([=](const std::filesystem::path& checked) {
                             if (checked != folder || std::filesystem::exists(movedAway)) return;
                             // Another user's link, as one planted by someone else; made by root.
                             std::filesystem::rename(folder, movedAway);
                             const uid_t user = ::geteuid();
                             ASSERT_EQ(::seteuid(0), 0);
                             std::filesystem::create_directory_symlink(elsewhere, folder);
                             testing::handToAnotherUser(folder);
                             ASSERT_EQ(::seteuid(user), 0);
                           });
                         }};
       },
       std::nullopt, nullptr, [](const Layout& l) { return l.home / "moved-away" / "defaults.json"; }, std::nullopt},
      {"the user's folder swapped for a link right before the file is replaced",
       [](const Layout& l) {
         writeBytes(l.settingsFolder / "defaults.json", kTheirSettings);
         std::filesystem::create_directories(l.elsewhere);
         std::filesystem::permissions(l.elsewhere, static_cast<std::filesystem::perms>(0777));
         const auto folder = l.settingsFolder;
         const auto elsewhere = l.elsewhere;
         const auto movedAway = l.home / "moved-away";
         return Arranged{l.settingsFolder / "defaults.json", {}, {}, [folder, elsewhere, movedAway] {
                           // The write reads the file again first; its second use is the replace.
                           auto uses = std::make_shared<int>(0);
                           FolderHandle::setCheckedHookForTesting([=](const std::filesystem::path& used) {
                             if (used != folder / "defaults.json" || ++*uses < 2) return;
                             if (std::filesystem::exists(movedAway)) return;
                             std::filesystem::rename(folder, movedAway);
                             std::filesystem::create_directory_symlink(elsewhere, folder);
                           });
                         }};
       },
       std::nullopt, nullptr, [](const Layout& l) { return l.home / "moved-away" / "defaults.json"; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TemporaryFolder root;
    const Layout layout(root.path());
    const Arranged arranged = c.arrange(layout);
    for (const auto& theirs : arranged.theirs) testing::handToAnotherUser(theirs);
    const auto real = c.real(layout);
    const std::string bytesBefore = bytesOf(real);
    std::optional<UserDefaults::UnreadableFile> unreadable;
    {
      std::vector<std::filesystem::path> kept = arranged.theirs;
      kept.insert(kept.end(), arranged.roots.begin(), arranged.roots.end());
      testing::AsOrdinaryUser user({layout.home}, kept);
      UserDefaults defaults(arranged.settings);
      unreadable = defaults.unreadableFile();
      if (c.refusal) {
        EXPECT_FALSE(defaults.contains("Nimbra.interfaceLanguage")) << "their language is not taken";
        EXPECT_FALSE(defaults.contains("Nimbra.legalConsent.acceptedVersion")) << "nor their consent";
      } else {
        EXPECT_EQ(defaults.stringValue("Nimbra.interfaceLanguage"), "en");
      }
      arranged.armWhileWriting();
      const bool written = defaults.set("Nimbra.appearance", std::string("dark"));
      FolderHandle::setCheckedHookForTesting({});
      if (c.written) {
        EXPECT_EQ(written, *c.written);
      }
    }  // quit
    if (c.refusal) {
      EXPECT_EQ(bytesOf(real), bytesBefore) << "their file is not written";
      EXPECT_TRUE(unreadable && unreadable->refusal) << "not taken for the user's";
      if (!unreadable || !unreadable->refusal) continue;
      EXPECT_EQ(unreadable->problem, UserDefaults::UnreadableFile::Problem::cannotOpen);
      EXPECT_EQ(unreadable->refusal->reason, *c.refusal);
      EXPECT_EQ(unreadable->refusal->where, c.where(layout));
      EXPECT_EQ(unreadable->refusal->owner, testing::kAnotherUser);
    } else {
      EXPECT_FALSE(unreadable);
      if (c.written == true) {
        EXPECT_EQ(UserDefaults(real).stringValue("Nimbra.appearance"), "dark");
      }
    }
    if (std::filesystem::exists(layout.elsewhere)) {
      EXPECT_TRUE(std::filesystem::is_empty(layout.elsewhere)) << "nothing lands outside";
    }
  }
}

// A link of the user's to the settings file, or to its folder, stays a link, whatever it leads to:
// a file not made yet in an existing folder is made there; a folder that is not there (a disk not
// mounted) makes it a file that cannot be read now, whose changes wait for it and nothing is made
// behind the link; a folder the user made read-only is not written in, root or not, and neither is
// a copy kept in one.
TEST_F(UserDefaultsTest, ALinkOfTheUsersIsNeverReplaced) {
  using namespace whose;
  enum class Start { read, cannotBeReadNow, unreadableLeftAlone };
  const struct {
    const char* what;
    std::function<std::filesystem::path(const Layout&)> arrange;  // the link's target
    Start start;
    bool written;
    std::function<void(const Layout&)> mend;  // then the change is written at quit
    bool folderLinked = false;  // the link is the settings folder, not the file
  } cases[] = {
      {"a link to a file not made yet", [](const Layout& l) { return l.dotfiles / "nimbra.json"; }, Start::read, true,
       nullptr},
      {"a link into a disk that is not mounted", [](const Layout& l) { return l.top / "disk" / "nimbra.json"; },
       Start::cannotBeReadNow, false, [](const Layout& l) { std::filesystem::create_directories(l.top / "disk"); }},
      {"a link into a folder the user made read-only",
       [](const Layout& l) {
         writeBytes(l.dotfiles / "nimbra.json", kReadable);
         std::filesystem::permissions(l.dotfiles, static_cast<std::filesystem::perms>(0555));
         return l.dotfiles / "nimbra.json";
       },
       Start::read, false, nullptr},
      {"an unreadable file in a folder the user made read-only",
       [](const Layout& l) {
         writeBytes(l.dotfiles / "nimbra.json", kCutShort);
         std::filesystem::permissions(l.dotfiles, static_cast<std::filesystem::perms>(0555));
         std::filesystem::permissions(l.settingsFolder, static_cast<std::filesystem::perms>(0500));
         return l.dotfiles / "nimbra.json";
       },
       Start::unreadableLeftAlone, false, nullptr},
      {"the settings folder linked into a disk that is not mounted",
       [](const Layout& l) { return l.top / "disk" / "nimbra-zorve"; }, Start::cannotBeReadNow, false,
       [](const Layout& l) { std::filesystem::create_directories(l.top / "disk" / "nimbra-zorve"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TemporaryFolder root;
    const Layout layout(root.path());
    std::filesystem::create_directories(c.folderLinked ? layout.config : layout.settingsFolder);
    const auto settings = layout.settingsFolder / "defaults.json";
    const auto link = c.folderLinked ? layout.settingsFolder : settings;
    const auto target = c.arrange(layout);
    {
      // The link goes into a folder the case may have made read-only; its owner may still add it.
      const auto folderMode = modeOf(link.parent_path());
      std::filesystem::permissions(link.parent_path(), static_cast<std::filesystem::perms>(folderMode | S_IWUSR));
      std::filesystem::create_symlink(target, link);
      std::filesystem::permissions(link.parent_path(), static_cast<std::filesystem::perms>(folderMode));
    }
    const auto targetFile = c.folderLinked ? target / "defaults.json" : target;
    const std::string bytesBefore = std::filesystem::exists(targetFile) ? bytesOf(targetFile) : std::string();
    const auto dotfilesMode = modeOf(layout.dotfiles);
    {
      // Root, whom permissions do not stop, is held to what the user's permissions say.
      UserDefaults defaults(settings);
      const auto unreadable = defaults.unreadableFile();
      switch (c.start) {
        case Start::read: EXPECT_FALSE(unreadable); break;
        case Start::cannotBeReadNow:
          EXPECT_TRUE(unreadable && unreadable->refusal) << "a file that cannot be read now";
          if (!unreadable || !unreadable->refusal) break;
          EXPECT_EQ(unreadable->refusal->reason, PathRefusal::Reason::missing);
          EXPECT_EQ(unreadable->refusal->where, layout.top / "disk");
          EXPECT_EQ(unreadable->refusal->via, link);
          break;
        case Start::unreadableLeftAlone:
          EXPECT_TRUE(unreadable);
          if (!unreadable) break;
          EXPECT_FALSE(unreadable->keptCopy) << "no copy in a folder the user made read-only";
          break;
      }
      EXPECT_EQ(defaults.set("Nimbra.appearance", std::string("dark")), c.written);
      EXPECT_EQ(defaults.isWaitingForUnreadableFile(), c.start != Start::read);
      if (c.mend) c.mend(layout);
    }  // quit
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays";
    std::error_code notALink;
    EXPECT_EQ(std::filesystem::read_symlink(link, notALink), target);
    EXPECT_TRUE(keptCopies(settings).empty());
    EXPECT_EQ(modeOf(layout.dotfiles), dotfilesMode);
    if (c.written || c.mend) {
      EXPECT_EQ(modeOf(targetFile), 0600u);
      EXPECT_EQ(UserDefaults(settings).stringValue("Nimbra.appearance"), "dark");
    } else {
      EXPECT_EQ(std::filesystem::exists(targetFile) ? bytesOf(targetFile) : std::string(), bytesBefore)
          << "left as it was";
    }
    std::filesystem::permissions(layout.settingsFolder, std::filesystem::perms::owner_all);
    std::filesystem::permissions(layout.dotfiles, std::filesystem::perms::owner_all);
  }
}

// A settings file kept with the user's dotfiles, with a typo there: its bytes are kept beside the
// file the link leads to, under that file's name, so that the copy renamed back takes its place;
// the link stays, and nothing lands beside the link.
TEST_F(UserDefaultsTest, AnUnreadableFileBehindALinkIsKeptBesideTheFileTheLinkLeadsTo) {
  using namespace whose;
  testing::TemporaryFolder root;
  const Layout layout(root.path());
  std::filesystem::create_directories(layout.settingsFolder);
  const auto settings = layout.settingsFolder / "defaults.json";
  const auto target = layout.dotfiles / "nimbra.json";
  writeBytes(target, kCutShort);
  std::filesystem::create_symlink(target, settings);
  std::optional<UserDefaults::UnreadableFile> found;
  {
    UserDefaults defaults(settings);
    found = defaults.unreadableFile();
    EXPECT_TRUE(defaults.set("Nimbra.appearance", std::string("dark")));
  }
  ASSERT_TRUE(found && found->keptCopy);
  EXPECT_TRUE(keptCopies(settings).empty()) << "nothing beside the link";
  const auto copies = keptCopies(target);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(*found->keptCopy, copies.front());
  EXPECT_TRUE(std::regex_match(copies.front().filename().string(), std::regex(R"(nimbra\.json\.unreadable-\d{8}-\d{6})")))
      << copies.front();
  EXPECT_EQ(bytesOf(copies.front()), kCutShort) << "kept byte for byte";
  EXPECT_TRUE(std::filesystem::is_symlink(settings)) << "the link stays";
  EXPECT_EQ(std::filesystem::read_symlink(settings), target);
  EXPECT_EQ(UserDefaults(settings).stringValue("Nimbra.appearance"), "dark") << "written through the link";
}

// A write that is refused says why, as a refused read does: the file or folder the user made
// read-only, root's file left by a run under sudo, with the part named.
TEST_F(UserDefaultsTest, ARefusedWriteCarriesWhichPartAndWhy) {
  if (!testing::canHandOverFiles()) GTEST_SKIP() << "only root can leave a file of root's to an ordinary user";
  using Reason = PathRefusal::Reason;
  const struct {
    const char* what;
    mode_t fileMode;
    mode_t folderMode;
    bool rootsFile;
    Reason reason;
    bool atFolder;  // else at the file
  } cases[] = {
      {"a file made read-only", 0444, 0700, false, Reason::readOnly, false},
      {"a folder made read-only", 0600, 0500, false, Reason::readOnly, true},
      {"root's file left by a run under sudo", 0644, 0700, true, Reason::anotherUsersFile, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TemporaryFolder home;
    const auto settings = home / "nimbra-zorve" / "defaults.json";
    writeBytes(settings, kReadable, c.fileMode);
    std::filesystem::permissions(settings.parent_path(), static_cast<std::filesystem::perms>(c.folderMode));
    std::optional<PathRefusal> refused;
    {
      testing::AsOrdinaryUser user({settings.parent_path()},
                                   c.rootsFile ? std::vector<std::filesystem::path>{settings} : std::vector<std::filesystem::path>{});
      UserDefaults defaults(settings);
      EXPECT_FALSE(defaults.writeRefusal());
      EXPECT_FALSE(defaults.set("Nimbra.appearance", std::string("dark")));
      refused = defaults.writeRefusal();
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->reason, c.reason);
    EXPECT_EQ(refused->where, c.atFolder ? settings.parent_path() : settings);
    if (c.rootsFile) {
      EXPECT_EQ(refused->owner, 0u);
    }
    EXPECT_EQ(bytesOf(settings), kReadable) << "left as it was";
    std::filesystem::permissions(settings.parent_path(), std::filesystem::perms::owner_all);
  }
}

// Starting capture stores settings the file may lack, with the values the program took for them:
// the file reads as those values next time all the same, so nothing is written over a file laid
// out by hand, nothing is refused by one that cannot be written, and a value the user did change
// still is.
TEST_F(UserDefaultsTest, AValueTheFileReadsAsWithoutItIsNotWritten) {
  const std::string laidOut = "{\n    \"Nimbra.appearance\": \"dark\"\n}\n";
  writeBytes(file, laidOut, 0444);
  std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all);
  {
    testing::AsOrdinaryUser user({file.parent_path()});
    UserDefaults defaults(file);
    defaults.noteStartingValues([](UserDefaults& store) {
      store.set("Nimbra.enableMITM", false);
      store.set("Nimbra.appearance", std::string("dark"));
    });
    EXPECT_TRUE(defaults.set("Nimbra.enableMITM", false)) << "the file reads as this without it";
    EXPECT_TRUE(defaults.set("Nimbra.appearance", std::string("dark"))) << "the file holds this";
    EXPECT_EQ(bytesOf(file), laidOut) << "not laid out anew";
    EXPECT_FALSE(defaults.set("Nimbra.enableMITM", true)) << "a change the read-only file does not take";
    EXPECT_TRUE(defaults.writeRefusal());
  }
  EXPECT_EQ(bytesOf(file), laidOut);

  // Writable, the file takes a change and keeps lacking what it reads as anyway.
  writeBytes(file, laidOut, 0600);
  UserDefaults defaults(file);
  defaults.noteStartingValues([](UserDefaults& store) { store.set("Nimbra.enableMITM", false); });
  EXPECT_TRUE(defaults.set("Nimbra.enableMITM", false));
  EXPECT_EQ(bytesOf(file), laidOut) << "byte for byte";
  EXPECT_TRUE(defaults.set("Nimbra.enableMITM", true));
  EXPECT_EQ(UserDefaults(file).boolValue("Nimbra.enableMITM"), true);
  EXPECT_TRUE(defaults.set("Nimbra.enableMITM", false)) << "set back: the file holds the other value now";
  EXPECT_EQ(UserDefaults(file).boolValue("Nimbra.enableMITM"), false);
}

// A write of values stored together that fails puts back only the keys nobody set since: a key
// another thread set again meanwhile (told it was stored) keeps that value, and it reaches the file.
TEST_F(UserDefaultsTest, AFailedWriteOfValuesStoredTogetherKeepsAKeySetAgainMeanwhile) {
  UserDefaults defaults(file);
  defaults.set("shared", std::string("old"));
  defaults.set("ours", std::string("old"));
  std::promise<void> setMeanwhile;
  std::promise<void> togetherReturned;
  std::shared_future<void> returned = togetherReturned.get_future().share();
  std::atomic<bool> theirSetStored = false;
  std::thread other;
  std::atomic<int> writes = 0;
  defaults.setBeforeReplaceHookForTesting([&] {
    if (++writes > 1) return true;
    // While this write is under way, another thread sets one of its keys again, in a batch that
    // ends only after the failed write is over.
    other = std::thread([&] {
      {
        UserDefaults::WriteBatch batch(defaults);
        theirSetStored = defaults.set("shared", std::string("theirs"));
        setMeanwhile.set_value();
        returned.wait();
      }
      defaults.flush();
    });
    setMeanwhile.get_future().wait();
    return false;  // the disk is full
  });
  const bool stored = defaults.storeTogether([](UserDefaults& store) {
    store.set("shared", std::string("ours"));
    store.set("ours", std::string("ours"));
  });
  togetherReturned.set_value();
  other.join();
  EXPECT_FALSE(stored);
  EXPECT_TRUE(theirSetStored);
  EXPECT_EQ(defaults.stringValue("shared"), "theirs") << "the other thread's value stays";
  EXPECT_EQ(defaults.stringValue("ours"), "old") << "what only the failed write changed is put back";
  EXPECT_TRUE(defaults.flush());
  const UserDefaults after(file);
  EXPECT_EQ(after.stringValue("shared"), "theirs");
  EXPECT_EQ(after.stringValue("ours"), "old");
  defaults.setBeforeReplaceHookForTesting({});
}

}  // namespace
}  // namespace nimbra
