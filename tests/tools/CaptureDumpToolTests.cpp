#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/CaptureLineBuilder.h"
#include "platform/FileDescriptor.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/SizelessFile.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/tools/CaptureDumpProcess.h"

namespace nimbra {
namespace {

using testing::jsonLines;
using testing::runCaptureDump;

// "nobody": an ordinary user the tests may run the tool as when they run as root.
constexpr uid_t kOrdinaryUser = 65534;

std::string twoSessions() {
  std::string contents;
  for (std::uint64_t i = 1; i <= 2; ++i) {
    nimbra::testing::CaptureLine line;
    line.connectionID = nimbra::testing::testConnectionID(i);
    line.timestamp = 1'700'000'000.0 + static_cast<double>(i);
    contents += line.text();
  }
  return contents;
}

void makeFolder(const std::filesystem::path& folder, uid_t owner, mode_t mode) {
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
}

void makeFile(const std::filesystem::path& file, const std::string& contents, uid_t owner, mode_t mode) {
  nimbra::testing::replaceFile(file, contents);
  ASSERT_EQ(::chown(file.c_str(), owner, owner), 0);
  ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

// What the tool says of a file it cannot read: the file and why, on one line.
std::string cannotRead(const std::filesystem::path& file, const std::string& why) {
  return "nimbra-capture-dump: " + file.string() + ": " + why + "\n";
}

TEST(CaptureDumpTool, PrintsEverySessionAndTheStatisticsOfTheWholeFile) {
  nimbra::testing::TemporaryFolder folder;
  const auto file = folder / "capture-events.jsonl";
  std::string contents = nimbra::testing::summaryLine(0, 0, 512);
  // Enough traffic that the tool needs several passes of the reader.
  for (std::uint64_t i = 0; i < 60; ++i) {
    nimbra::testing::CaptureLine request;
    request.connectionID = nimbra::testing::testConnectionID(i % 3);
    request.timestamp = 1'700'000'000.0 + static_cast<double>(i);
    request.remoteHost = i % 3 == 2 ? "::1" : "example.com";
    request.remotePort = i % 3 == 2 ? 443 : 80;
    request.direction = i % 2 == 0 ? "outbound" : "inbound";
    request.payload = std::string(100'000, 'q');
    contents += request.text();
  }
  contents += R"({"connectionID":"U","protocol":"UDP","remotePort":53,"timestamp":1700000100.5,"direction":"inbound","length":12})" "\n";
  contents += "{\"connectionID\":\"half";  // an unfinished last line is held back
  nimbra::testing::replaceFile(file, contents);

  const auto run = runCaptureDump({file.string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto objects = jsonLines(run.output);
  ASSERT_EQ(objects.size(), 5u);

  const auto& udp = objects[0];  // newest activity first
  EXPECT_EQ(udp["id"], "U");
  EXPECT_EQ(udp["address"], "unknown:53");
  EXPECT_EQ(udp["protocol"], "UDP");
  EXPECT_EQ(udp["downloadBytes"], 12);

  const auto& ipv6 = objects[1];
  EXPECT_EQ(ipv6["id"], nimbra::testing::testConnectionID(2));
  EXPECT_EQ(ipv6["address"], "[::1]:443");
  EXPECT_EQ(ipv6["eventCount"], 20);
  EXPECT_EQ(ipv6["captureType"], "http");
  EXPECT_EQ(ipv6["lastActivity"], 1'700'000'059.0);
  EXPECT_EQ(ipv6["uploadBytes"].get<std::int64_t>() + ipv6["downloadBytes"].get<std::int64_t>(), 20 * 100'000);
  // 65,536 bytes kept per event, capped at 256 KiB per transport stream.
  EXPECT_EQ(ipv6["transportRequestBytes"], 262'144);
  EXPECT_EQ(ipv6["transportResponseBytes"], 262'144);
  EXPECT_EQ(ipv6["plaintextRequestBytes"], 0);
  EXPECT_EQ(ipv6["truncated"], true);
  EXPECT_EQ(ipv6["transportPreviewTruncated"], true);

  const auto& statistics = objects.back()["statistics"];
  EXPECT_EQ(statistics["lines"], 62);
  EXPECT_EQ(statistics["events"], 61);
  EXPECT_EQ(statistics["connections"], 4);
  EXPECT_EQ(statistics["uploadBytes"], 30 * 100'000);
  EXPECT_EQ(statistics["downloadBytes"], 30 * 100'000 + 12);
  EXPECT_GT(statistics["passes"], 2);
  EXPECT_EQ(statistics["sessions"], 4);
  EXPECT_EQ(statistics["protocols"]["tcp"], 3);
  EXPECT_EQ(statistics["protocols"]["udp"], 1);
  EXPECT_EQ(statistics["summary"]["pcapBytes"], 512);
  EXPECT_EQ(statistics["summary"]["droppedEvents"], 0);
  EXPECT_EQ(statistics["bytesRead"], contents.size());
}

// The tool reads what the person running it may read, as any command-line reader does, wherever
// the file is: root reading a user's capture in the user's private folder, a user reading a capture
// another user shared with them. What they may not read is said with the file and why, and the
// tool fails: never a capture of no lines.
TEST(CaptureDumpTool, ReadsACaptureItsRunnerMayReadAndSaysWhyWhenItMayNot) {
  if (!testing::canHandOverFiles()) GTEST_SKIP() << "only root lays out another user's files and runs the tool as a third";
  const struct {
    const char* what;
    mode_t folderMode;
    mode_t fileMode;
    std::optional<uid_t> runner;  // none: root
    std::optional<int> refused;   // the error the runner meets, if any
  } cases[] = {
      {"root on a user's capture in their private folder", 0700, 0600, std::nullopt, std::nullopt},
      {"a user on a capture shared with them", 0755, 0644, kOrdinaryUser, std::nullopt},
      {"a user on a capture in another user's private folder", 0700, 0600, kOrdinaryUser, EACCES},
      {"a user on a capture another user keeps to themselves", 0755, 0600, kOrdinaryUser, EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nimbra::testing::TemporaryFolder root;
    std::filesystem::permissions(root.path(), static_cast<std::filesystem::perms>(0755));
    const auto home = root / "home";
    makeFolder(home, testing::kAnotherUser, c.folderMode);
    const auto file = home / "capture-events.jsonl";
    makeFile(file, twoSessions(), testing::kAnotherUser, c.fileMode);

    const auto run = runCaptureDump({file.string()}, c.runner);
    if (c.refused) {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.errors, cannotRead(file, std::generic_category().message(*c.refused)));
      EXPECT_EQ(run.output, "") << "nothing is printed as if the file were empty";
    } else {
      EXPECT_EQ(run.exitCode, 0) << run.errors;
      EXPECT_EQ(run.errors, "");
      const auto objects = jsonLines(run.output);
      ASSERT_EQ(objects.size(), 3u);
      EXPECT_EQ(objects[0]["id"], nimbra::testing::testConnectionID(2));
      EXPECT_EQ(objects[1]["id"], nimbra::testing::testConnectionID(1));
      EXPECT_EQ(objects.back()["statistics"]["lines"], 2);
    }
  }
}

// Run as an ordinary user, whom permissions stop (as "nobody" when the tests run as root).
TEST(CaptureDumpTool, SaysWhichFileItCannotReadAndWhyAndFails) {
  const bool asRoot = testing::canHandOverFiles();
  const std::optional<uid_t> runner = asRoot ? std::optional<uid_t>(kOrdinaryUser) : std::nullopt;
  nimbra::testing::TemporaryFolder folder;
  std::filesystem::permissions(folder.path(), static_cast<std::filesystem::perms>(0755));
  const auto file = folder / "capture-events.jsonl";
  const struct {
    const char* what;
    void (*arrange)(const std::filesystem::path& file);
    std::string why;
  } cases[] = {
      {"a file no one may read",
       [](const std::filesystem::path& f) {
         nimbra::testing::replaceFile(f, twoSessions());
         std::filesystem::permissions(f, std::filesystem::perms::none);
       },
       std::generic_category().message(EACCES)},
      {"no file", [](const std::filesystem::path&) {}, std::generic_category().message(ENOENT)},
      {"a folder in the file's place", [](const std::filesystem::path& f) { std::filesystem::create_directory(f); },
       "not a regular file"},
      // Anyone may open it: the tool must not wait for a writer.
      {"a named pipe in the file's place",
       [](const std::filesystem::path& f) {
         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
         ASSERT_EQ(::chmod(f.c_str(), 0666), 0);
       },
       "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    std::filesystem::remove_all(file, ignored);
    c.arrange(file);
    const auto run = runCaptureDump({file.string()}, runner);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, cannotRead(file, c.why));
    EXPECT_EQ(run.output, "");
  }
}

// Files that give a size other than what they hold are read once to their end; pipes, whose
// writer may still be there, are refused at once. Each run is bounded (see runCaptureDump).
TEST(CaptureDumpTool, EndsOnFilesThatDoNotTellTheirSizeAndOnPipes) {
  nimbra::testing::SizelessFile sizeless(twoSessions());
  ASSERT_FALSE(sizeless.path().empty());
  const struct {
    const char* what;
    std::filesystem::path file;
    std::size_t sessions;
  } readable[] = {
      {"the tool's own status", "/proc/self/status", 0},
      {"capture lines in a process's command line", sizeless.path(), 2},
  };
  for (const auto& c : readable) {
    SCOPED_TRACE(c.what);
    const auto run = runCaptureDump({c.file.string()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const auto objects = jsonLines(run.output);
    ASSERT_EQ(objects.size(), c.sessions + 1);
    const auto& statistics = objects.back()["statistics"];
    EXPECT_GT(statistics["bytesRead"], 0);
    EXPECT_EQ(statistics["lines"], c.sessions);
    EXPECT_EQ(statistics["connections"], c.sessions);
  }

  // A pipe as a shell's "<(cat FILE)" hands it over, its writer still holding the other end; then
  // a named pipe that a writer holds open.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const FileDescriptor pipeRead(ends[0]), pipeWrite(ends[1]);
  const auto lines = twoSessions();
  ASSERT_EQ(::write(pipeWrite.get(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  nimbra::testing::TemporaryFolder folder;
  const auto fifo = folder / "capture-events.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const FileDescriptor fifoHeld(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(fifoHeld);
  ASSERT_EQ(::write(fifoHeld.get(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  for (const auto& pipe : {"/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(pipeRead.get()), fifo.string()}) {
    SCOPED_TRACE(pipe);
    const auto run = runCaptureDump({pipe});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, cannotRead(pipe, "not a regular file"));
    EXPECT_EQ(run.output, "");
  }
}

TEST(CaptureDumpTool, RefusesAMissingFileAndWrongArguments) {
  nimbra::testing::TemporaryFolder folder;
  EXPECT_EQ(runCaptureDump({(folder / "absent.jsonl").string()}).exitCode, 1);
  EXPECT_EQ(runCaptureDump({}).exitCode, 2);
  EXPECT_EQ(runCaptureDump({"a", "b"}).exitCode, 2);
}

}  // namespace
}  // namespace nimbra
