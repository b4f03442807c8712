#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/CaptureEventBuilder.h"
#include "engine/CaptureFileError.h"
#include "engine/LocalCaptureWriter.h"
#include "localization/Localization.h"
#include "platform/FileDescriptor.h"
#include "platform/FolderHandle.h"
#include "tests/support/CaptureFileLines.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra {
namespace {

using testing::captureFileLines;
using testing::captureFileRecords;
using testing::readWholeFile;

// A record whose line (line feed included) is exactly `length` bytes: {"k":"xx…"}\n.
CaptureRecord recordOfLineLength(std::size_t length, char fill = 'x') {
  return {{"k", std::string(length - 9, fill)}};
}

std::string lineOfLength(std::size_t length, char fill = 'x') {
  return "{\"k\":\"" + std::string(length - 9, fill) + "\"}";
}

LocalProxyConfiguration limitedTo(std::uint64_t limit, bool rotate) {
  LocalProxyConfiguration configuration;
  configuration.jsonlLimitBytes = limit;
  configuration.rotateCaptureFiles = rotate;
  return configuration;
}

std::shared_ptr<LocalCaptureWriter> openWriter(const std::filesystem::path& folder,
                                               const LocalProxyConfiguration& configuration = {}) {
  std::error_code error;
  auto writer = LocalCaptureWriter::open(folder, configuration, error);
  EXPECT_TRUE(writer) << error.message();
  return writer;
}

void writeExistingFile(const std::filesystem::path& folder, const std::string& content) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "capture-events.jsonl", std::ios::binary) << content;
}

std::uint64_t fileSize(const std::filesystem::path& path) { return std::filesystem::file_size(path); }

// Holds the capture thread inside its next synchronization until released, so a test can fill
// the backlog or change the pause flag while records wait.
class SyncGate {
 public:
  LocalCaptureWriter::FileOperations operations() {
    return {nullptr, [this](int fd) {
              std::unique_lock lock(mutex_);
              ++entered_;
              changed_.notify_all();
              changed_.wait(lock, [&] { return open_; });
              return ::fdatasync(fd);
            }};
  }
  void waitUntilHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_ > 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool open_ = false;
};

class LocalCaptureWriterTest : public ::testing::Test {
 protected:
  testing::TemporaryFolder temporary;
  std::filesystem::path folder = temporary / "group" / "container";
  std::filesystem::path file = folder / "capture-events.jsonl";
};

TEST_F(LocalCaptureWriterTest, LimitRotationAndDropping) {
  const struct {
    const char* name;
    std::uint64_t limit;
    bool rotate;
    std::vector<std::size_t> lines;
    std::vector<std::string> expected;  // file lines afterwards
    std::uint64_t dropped;
  } cases[] = {
      {"a line reaching the limit exactly is written", 100, false, {40, 60}, {lineOfLength(40), lineOfLength(60)}, 0},
      {"without rotation what does not fit is dropped", 100, false, {40, 60, 10, 20},
       {lineOfLength(40), lineOfLength(60)}, 2},
      {"rotation empties the file and the line that triggered it comes first", 100, true, {40, 60, 30, 20},
       {lineOfLength(30), lineOfLength(20)}, 0},
      {"a line longer than the whole limit is dropped also with rotation", 100, true, {40, 101, 10},
       {lineOfLength(40), lineOfLength(10)}, 1},
      {"a limit of 0 acts as 1 byte", 0, true, {10, 10}, {}, 2},
      {"a limit of 0 acts as 1 byte without rotation", 0, false, {10}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    auto writer = openWriter(folder, limitedTo(c.limit, c.rotate));
    for (const auto length : c.lines) writer->writeCaptureLine(recordOfLineLength(length));
    writer->flush();
    EXPECT_EQ(captureFileLines(file), c.expected);
    EXPECT_EQ(writer->droppedEvents(), c.dropped);
    EXPECT_EQ(writer->byteCount(), fileSize(file));
  }
}

// What lets a reader tell the writer's own cuts of the file from anyone else's.
TEST_F(LocalCaptureWriterTest, EveryCutTheWriterMakesRaisesTheTruncationSequenceByTwoAndNothingElseDoes) {
  auto writer = openWriter(folder, limitedTo(100, true));
  auto raisedBy = [start = LocalCaptureWriter::ownTruncationSequence()]() mutable {
    const auto now = LocalCaptureWriter::ownTruncationSequence();
    return now - std::exchange(start, now);
  };
  writer->writeCaptureLine(recordOfLineLength(40));
  writer->writeCaptureLine(recordOfLineLength(60));
  writer->flush();
  EXPECT_EQ(raisedBy(), 0u) << "appending";
  writer->writeCaptureLine(recordOfLineLength(30));
  writer->flush();
  EXPECT_EQ(raisedBy(), 2u) << "rotating";
  ASSERT_FALSE(writer->clear());
  EXPECT_EQ(raisedBy(), 2u) << "clearing";
  std::atomic<bool> failed{false};
  writer->setFileOperationsForTesting({[&](int fd, const void* data, std::size_t size, off_t offset) -> ssize_t {
                                         if (!failed.exchange(true)) return ::pwrite(fd, data, size / 2, offset);
                                         errno = EIO;
                                         return -1;
                                       },
                                       nullptr});
  writer->writeCaptureLine(recordOfLineLength(30));
  writer->flush();
  EXPECT_EQ(raisedBy(), 2u) << "cutting back a line written in part";
  EXPECT_EQ(fileSize(file), 0u);
}

TEST_F(LocalCaptureWriterTest, TheSummaryRecordOfAStartMeetsTheExistingFile) {
  const struct {
    const char* name;
    bool rotate;
    std::uint64_t limit;
    std::size_t existingLines;  // lines of 50 bytes already in the file
    std::size_t expectedLines;
    std::size_t summaryIndex;   // where the summary lands, when it is written
    std::uint64_t dropped;
  } cases[] = {
      {"below the limit the summary is appended", false, 1000, 3, 4, 3, 0},
      {"above the limit with rotation the summary starts the emptied file", true, 220, 5, 1, 0, 0},
      {"above the limit without rotation the summary is dropped", false, 220, 5, 5, 99, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    std::string existing;
    for (std::size_t i = 0; i < c.existingLines; ++i) existing += lineOfLength(50) + "\n";
    writeExistingFile(folder, existing);
    auto writer = openWriter(folder, limitedTo(c.limit, c.rotate));
    EXPECT_EQ(writer->byteCount(), existing.size());
    writer->writeCaptureSummary(8899);
    writer->flush();
    const auto records = captureFileRecords(file);
    ASSERT_EQ(records.size(), c.expectedLines);
    EXPECT_EQ(writer->droppedEvents(), c.dropped);
    EXPECT_EQ(writer->byteCount(), fileSize(file));
    if (c.summaryIndex < records.size()) {
      const auto& summary = records[c.summaryIndex];
      EXPECT_EQ(summary["captureType"], "capture-summary");
      EXPECT_EQ(summary["jsonlBytes"], existing.size());
      EXPECT_EQ(summary["jsonlLimitBytes"], c.limit);
      EXPECT_EQ(summary["droppedEvents"], 0);
      EXPECT_EQ(summary["proxyAddress"], "127.0.0.1:8899");
      EXPECT_TRUE(summary["timestamp"].is_number_float());
      EXPECT_EQ(summary.size(), 6u);
    }
  }
}

TEST_F(LocalCaptureWriterTest, EachStartAppendsItsOwnSummaryRecord) {
  {
    auto first = openWriter(folder);
    first->writeCaptureSummary(8899);
    first->writeCaptureLine(recordOfLineLength(30));
    first->flush();
    first->close();
  }
  const auto sizeAfterFirstRun = fileSize(file);
  auto second = openWriter(folder);
  second->writeCaptureSummary(9001);
  second->flush();
  const auto records = captureFileRecords(file);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["jsonlBytes"], 0);
  EXPECT_EQ(records[2]["captureType"], "capture-summary");
  EXPECT_EQ(records[2]["jsonlBytes"], sizeAfterFirstRun);
  EXPECT_EQ(records[2]["proxyAddress"], "127.0.0.1:9001");
  EXPECT_EQ(second->byteCount(), fileSize(file));
}

TEST_F(LocalCaptureWriterTest, TheFileIsPrivateInAPrivateFolder) {
  auto writer = openWriter(folder);
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(folder.parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  writer->close();

  // Left readable by others earlier: made private again at the next start.
  ::chmod(folder.c_str(), 0755);
  ::chmod(file.c_str(), 0644);
  auto next = openWriter(folder);
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(LocalCaptureWriterTest, OpeningFailsWithTheFileSystemError) {
  std::filesystem::create_directories(temporary / "plain");
  std::ofstream(temporary / "plain" / "file") << "x";
  std::error_code error;
  EXPECT_FALSE(LocalCaptureWriter::open(temporary / "plain" / "file", {}, error));
  EXPECT_EQ(error, std::errc::not_a_directory);
  EXPECT_FALSE(LocalCaptureWriter::open(temporary / "plain" / "file" / "below", {}, error));
  EXPECT_TRUE(error);
}

// What the capture is written to is the user's own: a capture file of another user's is refused
// (its owner could read the traffic and cannot be kept out by making it private), and left as it
// was.
TEST_F(LocalCaptureWriterTest, ACaptureFileOfAnotherUsersIsRefusedAndLeftAsItWas) {
  if (!testing::canHandOverFiles()) GTEST_SKIP() << "only root can make files of another user";
  testing::TemporaryFolder root;
  const auto checked = root / "data" / "nimbra-zorve";
  std::filesystem::create_directories(checked);
  std::ofstream(checked / "capture-events.jsonl") << "{}\n";
  ::chmod((checked / "capture-events.jsonl").c_str(), 0644);
  testing::handToAnotherUser(checked / "capture-events.jsonl");
  std::error_code error;
  EXPECT_FALSE(LocalCaptureWriter::open(checked, {}, error));
  EXPECT_EQ(error, std::error_code(CaptureFileError::notTheUsersFile));
  EXPECT_EQ(readWholeFile(checked / "capture-events.jsonl"), "{}\n") << "left as it was";
  struct stat info {};
  ::stat((checked / "capture-events.jsonl").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0644u) << "their permissions stay";
}

TEST_F(LocalCaptureWriterTest, AnotherUsersCaptureFileIsRefusedInTheInterfaceLanguage) {
  const std::string chinese = std::error_code(CaptureFileError::notTheUsersFile).message();
  setInterfaceLanguage("en");
  EXPECT_NE(std::error_code(CaptureFileError::notTheUsersFile).message(), chinese) << "said in the interface language";
  setInterfaceLanguage("zh-Hans");
}

// The file is opened in the folder that was checked, even when the folder is swapped for a link
// to somewhere else right after the check.
TEST_F(LocalCaptureWriterTest, TheCaptureLandsInTheFolderThatWasChecked) {
  testing::TemporaryFolder root;
  const auto checked = root / "data" / "nimbra-zorve";
  const auto elsewhere = root / "elsewhere";
  const auto movedAway = root / "moved-away";
  std::filesystem::create_directories(checked);
  std::filesystem::create_directories(elsewhere);
  FolderHandle::setCheckedHookForTesting([&](const std::filesystem::path& path) {
    if (path != checked) return;
    std::filesystem::rename(checked, movedAway);
    std::filesystem::create_directory_symlink(elsewhere, checked);
  });
  std::error_code error;
  auto writer = LocalCaptureWriter::open(checked, {}, error);
  FolderHandle::setCheckedHookForTesting({});
  ASSERT_TRUE(writer) << error.message();
  writer->writeCaptureLine(recordOfLineLength(20));
  writer->flush();
  EXPECT_EQ(captureFileLines(movedAway / "capture-events.jsonl"), std::vector<std::string>{lineOfLength(20)});
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "nothing lands outside";
}

TEST_F(LocalCaptureWriterTest, AFileEndingInsideALineGetsItsNextLineOnALineOfItsOwn) {
  const std::string torn = lineOfLength(50, 't').substr(0, 40);  // what a crash left mid-line
  const struct {
    const char* name;
    std::string existing;
    std::uint64_t limit;
    bool clearFirst;
    std::vector<std::string> expected;  // file lines after two lines of 30 bytes
  } cases[] = {
      {"the first line starts after a line feed of its own, the second follows as usual", lineOfLength(50) + "\n" + torn,
       1000, false, {lineOfLength(50), torn, lineOfLength(30, 'a'), lineOfLength(30, 'b')}},
      {"a file ending with a whole line gets no extra line feed", lineOfLength(50) + "\n", 1000, false,
       {lineOfLength(50), lineOfLength(30, 'a'), lineOfLength(30, 'b')}},
      {"a torn file that is nothing but the torn line", torn, 1000, false,
       {torn, lineOfLength(30, 'a'), lineOfLength(30, 'b')}},
      {"the line feed counts towards the limit; after the rotation it is gone with the torn line", torn, 70, false,
       {lineOfLength(30, 'a'), lineOfLength(30, 'b')}},
      {"after a clear the torn line is gone and so is the line feed", torn, 1000, true,
       {lineOfLength(30, 'a'), lineOfLength(30, 'b')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    writeExistingFile(folder, c.existing);
    auto writer = openWriter(folder, limitedTo(c.limit, true));
    EXPECT_EQ(writer->byteCount(), c.existing.size());
    if (c.clearFirst) {
      EXPECT_FALSE(writer->clear());
    }
    writer->writeCaptureLine(recordOfLineLength(30, 'a'));
    writer->writeCaptureLine(recordOfLineLength(30, 'b'));
    writer->flush();
    EXPECT_EQ(captureFileLines(file), c.expected);
    EXPECT_EQ(writer->byteCount(), fileSize(file));
    EXPECT_EQ(writer->droppedEvents(), 0u);
  }
}

TEST_F(LocalCaptureWriterTest, ALineThatFailsAfterATornLineIsCutBackAndTheNextOneStillStartsOnItsOwnLine) {
  const std::string torn = "{\"timestamp\":17";
  writeExistingFile(folder, torn);
  auto writer = openWriter(folder);
  std::atomic<bool> failing{true};
  writer->setFileOperationsForTesting({[&](int fd, const void* data, std::size_t size, off_t offset) -> ssize_t {
                                         if (failing) {
                                           ::pwrite(fd, data, size / 2, offset);  // half reaches the disk
                                           errno = ENOSPC;
                                           return -1;
                                         }
                                         return ::pwrite(fd, data, size, offset);
                                       },
                                       nullptr});
  writer->writeCaptureLine(recordOfLineLength(30, 'a'));
  writer->flush();
  EXPECT_EQ(readWholeFile(file), torn);
  failing = false;
  writer->writeCaptureLine(recordOfLineLength(30, 'b'));
  writer->flush();
  EXPECT_EQ(captureFileLines(file), (std::vector<std::string>{torn, lineOfLength(30, 'b')}));
  EXPECT_EQ(writer->droppedEvents(), 1u);
  EXPECT_EQ(writer->byteCount(), fileSize(file));
}

// Something other than a regular file in the capture file's place: the open must neither wait on
// it nor write through it, and says so in the interface language.
TEST_F(LocalCaptureWriterTest, AnythingButARegularFileAtTheFilesPathIsRefusedAtOnce) {
  const auto makeFifo = [](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); };
  const auto makeLink = [&](const std::filesystem::path& path) {
    std::ofstream(temporary / "elsewhere") << "x";
    std::filesystem::create_symlink(temporary / "elsewhere", path);
  };
  const auto makeFolder = [](const std::filesystem::path& path) { std::filesystem::create_directory(path); };
  FileDescriptor listening;
  const auto makeSocket = [&](const std::filesystem::path& path) {
    listening = FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.native().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(listening.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening.get(), 1), 0);
  };
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  } cases[] = {
      {"a named pipe nobody reads", makeFifo},
      {"a link to a regular file", makeLink},
      {"a folder", makeFolder},
      {"a listening socket", makeSocket},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::remove(temporary / "elsewhere");
    std::filesystem::create_directories(folder);
    c.make(file);
    auto opening = std::async(std::launch::async, [&] {
      std::error_code error;
      auto writer = LocalCaptureWriter::open(folder, {}, error);
      return std::make_pair(writer != nullptr, error);
    });
    if (opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Hung on the pipe: a reader lets the open go on, so the test fails instead of hanging.
      FileDescriptor reader(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      ADD_FAILURE() << "the open waited on what holds the path";
    }
    const auto [opened, error] = opening.get();
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, CaptureFileError::notRegularFile);
    EXPECT_EQ(error.message(), localized("抓包文件 capture-events.jsonl 的位置上不是普通文件（例如命名管道或链接），无法写入。请移除它后再开始抓包。"));
    std::error_code ignored;
    EXPECT_NE(std::filesystem::symlink_status(file, ignored).type(), std::filesystem::file_type::regular);
    if (std::filesystem::exists(temporary / "elsewhere")) {
      EXPECT_EQ(readWholeFile(temporary / "elsewhere"), "x") << "nothing written through the link";
    }
  }

  setInterfaceLanguage("en");
  const std::string english = std::error_code(CaptureFileError::notRegularFile).message();
  setInterfaceLanguage("zh-Hans");
  EXPECT_EQ(english, localizedString("抓包文件 capture-events.jsonl 的位置上不是普通文件（例如命名管道或链接），无法写入。请移除它后再开始抓包。", "en"));
  EXPECT_TRUE(english.starts_with("Something other than a regular file")) << english;
}

// Removed, moved away or replaced while capture runs, the file is begun again at its path as a new
// writer begins one, and every line from then on lands in it.
TEST_F(LocalCaptureWriterTest, AFileRemovedOrReplacedWhileWritingIsBegunAgainAtItsPathWithNothingLost) {
  const std::string other = lineOfLength(30, 'o') + "\n";
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path& folder, const std::filesystem::path& file)> change;
    std::string before;  // what the file at the path holds before the writer's new summary
  } cases[] = {
      {"removed", [](auto&, auto& f) { std::filesystem::remove(f); }, ""},
      {"moved away", [](auto& d, auto& f) { std::filesystem::rename(f, d / "kept.jsonl"); }, ""},
      {"another file moved over it",
       [&](auto& d, auto& f) {
         std::ofstream(d / "other.jsonl", std::ios::binary) << other;
         std::filesystem::rename(d / "other.jsonl", f);
       },
       other},
      {"its folder removed", [](auto& d, auto&) { std::filesystem::remove_all(d); }, ""},
  };
  for (const auto& c : cases) {
    for (const bool duringALine : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (duringALine ? ", between a line's write and its sync" : ", between lines"));
      std::filesystem::remove_all(folder);
      auto writer = openWriter(folder);
      writer->writeCaptureSummary(8899);
      writer->writeCaptureLine(recordOfLineLength(20, 'a'));
      writer->flush();
      const auto restartsBefore = LocalCaptureWriter::ownFileRestarts();
      std::atomic<bool> changed{false};
      if (duringALine) {
        // The line is in the old file when it goes: it must be written again into the new one.
        writer->setFileOperationsForTesting({nullptr, [&](int fd) {
                                               if (!changed.exchange(true)) c.change(folder, file);
                                               return ::fdatasync(fd);
                                             }});
      } else {
        c.change(folder, file);
      }
      writer->writeCaptureLine(recordOfLineLength(20, 'b'));
      writer->writeCaptureLine(recordOfLineLength(20, 'c'));
      writer->flush();

      EXPECT_EQ(LocalCaptureWriter::ownFileRestarts(), restartsBefore + 1);
      const auto lines = captureFileLines(file);
      ASSERT_EQ(lines.size(), (c.before.empty() ? 0u : 1u) + 3u);
      const auto records = captureFileRecords(file);
      const auto& summary = records[lines.size() - 3];
      EXPECT_EQ(summary["captureType"], "capture-summary");
      EXPECT_EQ(summary["jsonlBytes"], c.before.size());
      EXPECT_EQ(summary["proxyAddress"], "127.0.0.1:8899");
      EXPECT_EQ(lines[lines.size() - 2], lineOfLength(20, 'b'));
      EXPECT_EQ(lines.back(), lineOfLength(20, 'c'));
      EXPECT_EQ(writer->droppedEvents(), 0u);
      EXPECT_EQ(writer->byteCount(), fileSize(file));
      EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_all);
      writer->close();
    }
  }
}

// The application's own removal (a clear while capture stops) is a clear: nothing comes back.
TEST_F(LocalCaptureWriterTest, AFileThisProcessRemovesItselfIsNotBegunAgain) {
  auto writer = openWriter(folder);
  writer->writeCaptureSummary(8899);
  writer->writeCaptureLine(recordOfLineLength(20, 'a'));
  writer->flush();
  const auto restartsBefore = LocalCaptureWriter::ownFileRestarts();
  {
    const LocalCaptureWriter::OwnRemoval removal;
    std::filesystem::remove(file);
  }
  writer->writeCaptureLine(recordOfLineLength(20, 'b'));
  writer->flush();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(LocalCaptureWriter::ownFileRestarts(), restartsBefore);
  EXPECT_EQ(writer->droppedEvents(), 0u);
}

TEST_F(LocalCaptureWriterTest, ClearWaitsForTheLineBeingWrittenAndDiscardsQueuedLines) {
  auto writer = openWriter(folder);
  SyncGate gate;
  writer->setFileOperationsForTesting(gate.operations());
  writer->writeCaptureLine(recordOfLineLength(20, 'a'));  // held in its synchronization
  gate.waitUntilHeld();
  writer->writeCaptureLine(recordOfLineLength(20, 'b'));  // still queued at the clear
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.release();
  });
  EXPECT_FALSE(writer->clear());  // waits for the line being written, never cuts it
  releaser.join();
  EXPECT_EQ(fileSize(file), 0u);
  writer->writeCaptureLine(recordOfLineLength(20, 'c'));
  writer->flush();
  EXPECT_EQ(captureFileLines(file), std::vector<std::string>{lineOfLength(20, 'c')});
  EXPECT_EQ(writer->byteCount(), 20u);
  EXPECT_EQ(writer->droppedEvents(), 0u);
}

TEST_F(LocalCaptureWriterTest, ClearAfterTheLimitWasReachedLetsRecordsInAgain) {
  auto writer = openWriter(folder, limitedTo(100, false));
  for (int i = 0; i < 3; ++i) writer->writeCaptureLine(recordOfLineLength(60));
  writer->flush();
  EXPECT_EQ(writer->droppedEvents(), 2u);
  EXPECT_FALSE(writer->clear());
  EXPECT_EQ(writer->droppedEvents(), 0u);
  EXPECT_EQ(writer->byteCount(), 0u);
  EXPECT_EQ(fileSize(file), 0u);
  writer->writeCaptureLine(recordOfLineLength(60));
  writer->flush();
  EXPECT_EQ(captureFileLines(file).size(), 1u);
  EXPECT_EQ(writer->byteCount(), 60u);
}

TEST_F(LocalCaptureWriterTest, AfterCloseNothingReachesTheFileAndEveryRecordCountsAsDropped) {
  auto writer = openWriter(folder);
  SyncGate gate;
  writer->setFileOperationsForTesting(gate.operations());
  writer->writeCaptureLine(recordOfLineLength(20, 'a'));
  gate.waitUntilHeld();
  for (int i = 0; i < 3; ++i) writer->writeCaptureLine(recordOfLineLength(20, 'q'));  // queued at close
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.release();
  });
  writer->close();
  releaser.join();
  EXPECT_FALSE(writer->isOpen());
  EXPECT_EQ(writer->droppedEvents(), 3u);
  writer->writeCaptureLine(recordOfLineLength(20));
  writer->writeCaptureSummary(8899);
  writer->flush();  // returns at once
  EXPECT_EQ(writer->droppedEvents(), 5u);
  EXPECT_EQ(captureFileLines(file), std::vector<std::string>{lineOfLength(20, 'a')});
  EXPECT_EQ(writer->byteCount(), 20u);  // counters keep their values
  EXPECT_FALSE(writer->clear());
  EXPECT_EQ(writer->droppedEvents(), 0u);
  EXPECT_EQ(fileSize(file), 20u);  // a closed writer no longer touches the file
}

TEST_F(LocalCaptureWriterTest, ConnectionsWritingAtOnceGiveWholeLinesAndAnExactByteCount) {
  auto writer = openWriter(folder);
  constexpr int kThreads = 8;
  constexpr int kRecordsPerThread = 60;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CaptureEventBuilder builder(writer, "CONN-" + std::to_string(t), "example.com", 443, "full");
      for (int i = 0; i < kRecordsPerThread; ++i) {
        const std::string payload(static_cast<std::size_t>(1 + (i * 997 + t * 131) % 9000), char('a' + t));
        builder.recordCaptureEvent(CaptureDirection::outbound, payload, CaptureType::transport);
      }
    });
  }
  // A clear while connections write: every line is wholly before or wholly after it.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(writer->clear());
  for (auto& thread : threads) thread.join();
  writer->flush();

  const auto content = readWholeFile(file);
  EXPECT_EQ(writer->byteCount(), content.size());
  EXPECT_TRUE(content.empty() || content.back() == '\n');
  // Each connection's records are in the order it handed them over: after the clear, a whole
  // tail of its sequence.
  std::vector<std::vector<std::uint64_t>> lengths(kThreads);
  for (const auto& record : captureFileRecords(file)) {
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["length"], record["capturedLength"]);
    lengths[std::stoi(record["connectionID"].get<std::string>().substr(5))].push_back(record["length"]);
  }
  for (int t = 0; t < kThreads; ++t) {
    std::vector<std::uint64_t> expected;
    for (int i = 0; i < kRecordsPerThread; ++i) expected.push_back(1 + (i * 997 + t * 131) % 9000);
    ASSERT_LE(lengths[t].size(), expected.size());
    EXPECT_TRUE(std::equal(lengths[t].begin(), lengths[t].end(), expected.end() - lengths[t].size())) << t;
  }
  EXPECT_EQ(writer->droppedEvents(), 0u);
}

TEST_F(LocalCaptureWriterTest, ABacklogBeyondItsBoundCountsAsDropped) {
  auto writer = openWriter(folder, limitedTo(1ull << 40, false));
  SyncGate gate;
  writer->setFileOperationsForTesting(gate.operations());
  CaptureEventBuilder builder(writer, "ID", "example.com", 80, "full");
  const std::string payload(LocalProxyConfiguration::kPayloadLimitBytes, 'p');
  builder.recordCaptureEvent(CaptureDirection::inbound, payload, CaptureType::http);
  gate.waitUntilHeld();
  constexpr int kQueued = 1000;  // about 85 MiB of encoded lines
  for (int i = 0; i < kQueued; ++i) builder.recordCaptureEvent(CaptureDirection::inbound, payload, CaptureType::http);
  const auto droppedWhileHeld = writer->droppedEvents();  // live, from another thread
  EXPECT_GT(droppedWhileHeld, 150u);
  EXPECT_LT(droppedWhileHeld, 400u);
  gate.release();
  // Synchronizing some 700 lines of 85 KiB proves nothing more here and takes seconds.
  writer->setFileOperationsForTesting({nullptr, [](int) { return 0; }});
  writer->flush();
  EXPECT_EQ(writer->droppedEvents(), droppedWhileHeld);
  EXPECT_EQ(captureFileLines(file).size(), kQueued + 1 - droppedWhileHeld);
  EXPECT_EQ(writer->byteCount(), fileSize(file));
}

TEST_F(LocalCaptureWriterTest, AFailedOrShortWriteIsCutBackSoTheNextLineStartsClean) {
  const struct {
    const char* name;
    bool failWrite;      // else the synchronization fails
    bool partialFirst;   // half the line reaches the file before the failure
    bool dropped;
  } cases[] = {
      {"write fails after a partial write", true, true, true},
      {"write fails at once", true, false, true},
      {"synchronization fails", false, false, true},
      {"a short write that then completes is no failure", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    auto writer = openWriter(folder);
    writer->writeCaptureLine(recordOfLineLength(30, 'a'));
    writer->flush();
    std::atomic<int> calls{0};
    std::atomic<bool> armed{true};
    writer->setFileOperationsForTesting(
        {[&](int fd, const void* data, std::size_t size, off_t offset) -> ssize_t {
           ++calls;
           if (armed && c.partialFirst && calls == 1) return ::pwrite(fd, data, size / 2, offset);
           if (armed && c.failWrite) {
             errno = ENOSPC;
             return -1;
           }
           return ::pwrite(fd, data, size, offset);
         },
         [&](int fd) {
           if (armed && !c.failWrite && !c.partialFirst) {
             errno = EIO;
             return -1;
           }
           return ::fdatasync(fd);
         }});
    writer->writeCaptureLine(recordOfLineLength(40, 'b'));
    writer->flush();
    armed = false;
    writer->writeCaptureLine(recordOfLineLength(30, 'c'));
    writer->flush();
    std::vector<std::string> expected{lineOfLength(30, 'a')};
    if (!c.dropped) expected.push_back(lineOfLength(40, 'b'));
    expected.push_back(lineOfLength(30, 'c'));
    EXPECT_EQ(captureFileLines(file), expected);
    EXPECT_EQ(writer->droppedEvents(), c.dropped ? 1u : 0u);
    EXPECT_EQ(writer->byteCount(), fileSize(file));
  }
}

TEST_F(LocalCaptureWriterTest, RecordsWaitingWhenPausedAreNotWrittenNorCounted) {
  auto writer = openWriter(folder);
  SyncGate gate;
  writer->setFileOperationsForTesting(gate.operations());
  CaptureEventBuilder builder(writer, "ID", "example.com", 80, "full");
  builder.recordCaptureEvent(CaptureDirection::outbound, "first", CaptureType::http);
  gate.waitUntilHeld();
  builder.recordCaptureEvent(CaptureDirection::outbound, "queued before the pause", CaptureType::http);
  writer->setPaused(true);
  EXPECT_TRUE(writer->isPaused());
  builder.recordCaptureEvent(CaptureDirection::inbound, "during the pause", CaptureType::http);
  gate.release();
  writer->flush();
  writer->writeCaptureSummary(8899);  // the pause flag does not apply to the summary
  writer->setPaused(false);
  builder.recordCaptureEvent(CaptureDirection::inbound, "after", CaptureType::http);
  writer->flush();
  const auto records = captureFileRecords(file);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["payloadBase64"], "Zmlyc3Q=");
  EXPECT_EQ(records[1]["captureType"], "capture-summary");
  EXPECT_EQ(records[2]["payloadBase64"], "YWZ0ZXI=");
  EXPECT_EQ(records[2]["connectionID"], records[0]["connectionID"]);
  EXPECT_EQ(writer->droppedEvents(), 0u);
}

TEST_F(LocalCaptureWriterTest, AFlushCompletionMayDropTheLastReference) {
  auto writer = openWriter(folder);
  std::promise<void> done;
  writer->writeCaptureLine(recordOfLineLength(20));
  auto* raw = writer.get();
  raw->flush([keep = std::move(writer), &done]() mutable {
    keep.reset();  // the writer ends on its own capture thread
    done.set_value();
  });
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(captureFileLines(file).size(), 1u);
}

}  // namespace
}  // namespace nimbra
