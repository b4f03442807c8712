#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/CaptureEventBuilder.h"
#include "engine/LocalCaptureWriter.h"
#include "platform/ManualExecutor.h"
#include "records/CaptureEventReader.h"
#include "tests/support/CaptureFileLines.h"
#include "tests/support/CaptureLineBuilder.h"
#include "tests/support/FolderSwap.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/SizelessFile.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using testing::CaptureLine;
using testing::appendToFile;
using testing::replaceFile;
using testing::testConnectionID;

constexpr double kBaseTime = 1'700'000'000.0;

std::string line(std::uint64_t connection, double time = kBaseTime, std::string payload = "GET / HTTP/1.1\r\n\r\n") {
  CaptureLine l;
  l.connectionID = testConnectionID(connection);
  l.timestamp = time;
  l.payload = std::move(payload);
  return l.text();
}

class CaptureEventReaderTest : public ::testing::Test {
 protected:
  CaptureEventReadResult read(bool includeSessions = false, std::uint64_t knownRevision = 0, double cutoff = 0) {
    std::optional<CaptureEventReadResult> result;
    const bool scheduled = reader.scheduleReadIfIdle({file, includeSessions, knownRevision, cutoff},
                                                     [&](CaptureEventReadResult r) { result = std::move(r); });
    EXPECT_TRUE(scheduled);
    EXPECT_TRUE(mainThread.runUntil([&] { return result.has_value(); }, 20s));
    return result ? std::move(*result) : CaptureEventReadResult{};
  }

  // Reads until the reader has caught up with the file; returns the events decoded on the way.
  std::int64_t readAll() {
    std::int64_t events = 0;
    for (;;) {
      const auto result = read();
      events += result.eventCount;
      if (result.bytesRead == 0) return events;
    }
  }

  std::vector<CaptureSession> sessions() {
    auto result = read(true, ~std::uint64_t{0});
    return result.sessions.value_or(std::vector<CaptureSession>{});
  }

  nimbra::testing::TemporaryFolder folder;
  std::filesystem::path file = folder / "capture-events.jsonl";
  ManualExecutor mainThread;
  CaptureEventReader reader{mainThread};
};

// A missing file is said to be missing (before the first capture it is no fault), never taken
// for an empty one.
TEST_F(CaptureEventReaderTest, MissingFileGivesNoEventsButStillServesTheSessionList) {
  auto nothing = read(true, 0);
  EXPECT_EQ(nothing.eventCount, 0);
  EXPECT_EQ(nothing.sessionRevision, 0u);
  EXPECT_FALSE(nothing.sessions);
  EXPECT_FALSE(nothing.protocolDistribution);
  ASSERT_TRUE(nothing.readError);
  EXPECT_TRUE(nothing.readError->isMissing());
  EXPECT_EQ(nothing.readError->file, file);

  appendToFile(file, line(1) + line(2));
  const auto read2 = read();
  EXPECT_EQ(read2.eventCount, 2);
  EXPECT_FALSE(read2.readError);
  std::filesystem::remove(file);
  auto afterRemoval = read(true, 0);
  EXPECT_EQ(afterRemoval.eventCount, 0);
  ASSERT_TRUE(afterRemoval.readError);
  EXPECT_TRUE(afterRemoval.readError->isMissing());
  ASSERT_TRUE(afterRemoval.sessions);
  EXPECT_EQ(afterRemoval.sessions->size(), 2u);
}

// What cannot be read comes back as an error naming the file and why, never as an empty file; the
// sessions read before stay, and the file is read on from where it was once it can be read again.
// Run as an ordinary user, whom permissions stop.
TEST_F(CaptureEventReaderTest, WhatCannotBeReadComesBackAsAnErrorNamingTheFileAndWhy) {
  const struct {
    const char* what;
    std::filesystem::path closed;  // made 0000 after the first pass
    std::filesystem::path file;
  } cases[] = {
      {"the file made unreadable", folder / "one" / "capture-events.jsonl", folder / "one" / "capture-events.jsonl"},
      {"its folder closed to its owner", folder / "two", folder / "two" / "capture-events.jsonl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(c.file.parent_path());
    appendToFile(c.file, line(1));
    testing::AsOrdinaryUser user({folder.path()});
    ManualExecutor thread;
    CaptureEventReader ownReader{thread};
    const auto pass = [&] {
      std::optional<CaptureEventReadResult> result;
      EXPECT_TRUE(ownReader.scheduleReadIfIdle({c.file, true, 0, 0}, [&](CaptureEventReadResult r) { result = std::move(r); }));
      EXPECT_TRUE(thread.runUntil([&] { return result.has_value(); }, 20s));
      return result ? std::move(*result) : CaptureEventReadResult{};
    };
    ASSERT_EQ(pass().eventCount, 1);

    const auto mode = std::filesystem::status(c.closed).permissions();
    std::filesystem::permissions(c.closed, std::filesystem::perms::none);
    const auto refused = pass();
    EXPECT_EQ(refused.eventCount, 0);
    ASSERT_TRUE(refused.readError);
    EXPECT_EQ(refused.readError->kind, CaptureFileReadError::Kind::refused);
    EXPECT_FALSE(refused.readError->isMissing());
    EXPECT_EQ(refused.readError->file, c.file);
    EXPECT_EQ(refused.readError->refusal.reason, PathRefusal::Reason::failed);
    EXPECT_EQ(refused.readError->refusal.systemError, EACCES);
    ASSERT_TRUE(refused.sessions) << "the list is still served";
    EXPECT_EQ(refused.sessions->size(), 1u);

    std::filesystem::permissions(c.closed, mode);
    appendToFile(c.file, line(2));
    const auto again = pass();
    EXPECT_FALSE(again.readError);
    EXPECT_EQ(again.eventCount, 1) << "read on from where it was";
    ASSERT_TRUE(again.sessions);
    EXPECT_EQ(again.sessions->size(), 2u);
  }
}

TEST_F(CaptureEventReaderTest, LinesAppendedInPiecesAreReadOnceTheirLineFeedArrives) {
  const auto first = line(1, kBaseTime, "hello ");
  const auto second = line(1, kBaseTime + 1, "world");
  appendToFile(file, first + second.substr(0, 40));
  EXPECT_EQ(read().eventCount, 1);
  appendToFile(file, second.substr(40, second.size() - 41));  // all but the line feed
  EXPECT_EQ(read().eventCount, 0);
  appendToFile(file, "\n");
  EXPECT_EQ(read().eventCount, 1);
  const auto list = sessions();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].transportRequestData.view(), "hello world");
  EXPECT_EQ(list[0].eventCount, 2);
  EXPECT_EQ(timeIntervalSince1970(list[0].lastActivity), kBaseTime + 1);
}

TEST_F(CaptureEventReaderTest, EmptiedFileIsReadAgainFromItsStart) {
  appendToFile(file, line(1) + line(2) + line(3));
  EXPECT_EQ(read().eventCount, 3);
  replaceFile(file, line(4));  // rotation: same file, now shorter than the read position
  auto rotated = read();
  EXPECT_EQ(rotated.eventCount, 1);
  EXPECT_TRUE(rotated.statistics.connectionIDs.count(testConnectionID(4)));

  replaceFile(file, "");  // clearing while capture runs
  EXPECT_EQ(read().eventCount, 0);
  appendToFile(file, line(5));
  EXPECT_EQ(read().eventCount, 1);
  // Sessions of the earlier contents stay until pruned or reset.
  EXPECT_EQ(sessions().size(), 5u);
}

TEST_F(CaptureEventReaderTest, FileDeletedAndCreatedAgainIsReadFromItsStartEvenWhenLarger) {
  appendToFile(file, line(1));
  EXPECT_EQ(read().eventCount, 1);
  std::filesystem::remove(file);
  appendToFile(file, line(2) + line(3) + line(4));
  EXPECT_EQ(read().eventCount, 3);
}

// Rewritten in place, the file keeps its device, inode and birth time on every file system: the
// case of a deleted file whose successor got the same identity, without depending on one.
TEST_F(CaptureEventReaderTest, FileWithTheSameIdentityButANewStartIsReadFromItsStart) {
  appendToFile(file, line(1));
  EXPECT_EQ(read().eventCount, 1);
  replaceFile(file, line(2, kBaseTime, std::string(200, 'a')) + line(3));
  auto result = read();
  EXPECT_EQ(result.eventCount, 2);
  EXPECT_TRUE(result.statistics.connectionIDs.count(testConnectionID(2)));
  EXPECT_TRUE(result.statistics.connectionIDs.count(testConnectionID(3)));
}

// Nothing tells such a refill from the file that was read: reading goes on at the old position and
// the line cut there is dropped.
TEST_F(CaptureEventReaderTest, FileRefilledWithTheSameStartGoesOnAtTheOldPositionAndDropsThePartialLine) {
  appendToFile(file, line(1) + line(2));
  EXPECT_EQ(read().eventCount, 2);
  replaceFile(file, line(1) + line(3, kBaseTime, std::string(400, 'a')) + line(4));
  auto result = read();
  EXPECT_EQ(result.eventCount, 1);
  EXPECT_TRUE(result.statistics.connectionIDs.count(testConnectionID(4)));
}

// Files of /proc say 0 whatever they hold: taken for cut at every pass, such a file would be read
// again from its start for ever. The passes are bounded here, so that
// the fault fails the test rather than hanging it.
TEST_F(CaptureEventReaderTest, AFileThatDoesNotTellItsSizeIsReadOnceToItsEnd) {
  const std::string capture = line(1) + line(2);
  testing::SizelessFile sizeless(capture);
  ASSERT_FALSE(sizeless.path().empty());
  const struct {
    const char* what;
    std::filesystem::path file;
    std::int64_t events;
  } cases[] = {
      {"the reading process's status", "/proc/self/status", 0},
      {"capture lines in a process's command line", sizeless.path(), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reader.reset();
    const auto pass = [&] {
      std::optional<CaptureEventReadResult> result;
      CaptureEventReadRequest request{c.file, true, 0, 0};
      request.place = CaptureFilePlace::givenByTheRunner;
      EXPECT_TRUE(reader.scheduleReadIfIdle(request, [&](CaptureEventReadResult r) { result = std::move(r); }));
      EXPECT_TRUE(mainThread.runUntil([&] { return result.has_value(); }, 20s));
      return result ? std::move(*result) : CaptureEventReadResult{};
    };
    std::int64_t events = 0;
    std::uint64_t bytes = 0;
    std::uint64_t got = 1;
    // One pass reads it, the next finds its end; a status that grew meanwhile takes one more.
    for (int passes = 0; got != 0 && passes < 5; ++passes) {
      const auto result = pass();
      EXPECT_FALSE(result.readError);
      EXPECT_FALSE(result.fileReplaced);
      events += result.eventCount;
      bytes += got = result.bytesRead;
    }
    EXPECT_EQ(got, 0u) << "read to its end";
    EXPECT_GT(bytes, 0u);
    EXPECT_EQ(events, c.events);
    const auto after = pass();
    EXPECT_LT(after.bytesRead, bytes) << "never read again from its start";
    EXPECT_EQ(after.sessions.value_or(std::vector<CaptureSession>{}).size(), static_cast<std::size_t>(c.events));
  }
}

TEST_F(CaptureEventReaderTest, UnfinishedLineOfAnEarlierRunIsSkippedAndLaterLinesAreRead) {
  const auto cut = line(1);
  appendToFile(file, cut.substr(0, cut.size() / 2));
  EXPECT_EQ(read().eventCount, 0);
  appendToFile(file, line(2) + line(3));
  auto result = read();
  EXPECT_EQ(result.eventCount, 1);
  EXPECT_TRUE(result.statistics.connectionIDs.count(testConnectionID(3)));
}

// A run that ended inside a line (the process was killed while the line went to disk), then the
// next start, both through the real writer: the torn line is the only one lost.
TEST_F(CaptureEventReaderTest, AfterARunEndedInsideALineOnlyTheTornLineIsSkipped) {
  const auto writeRun = [&](std::uint16_t port, std::initializer_list<std::uint64_t> connections) {
    std::error_code error;
    auto writer = LocalCaptureWriter::open(folder.path(), LocalProxyConfiguration{}, error);
    ASSERT_TRUE(writer) << error.message();
    writer->writeCaptureSummary(port);
    for (const auto connection : connections) {
      CaptureEventBuilder builder(writer, testConnectionID(connection), "example.com", 80, "full");
      builder.recordCaptureEvent(CaptureDirection::outbound, "GET / HTTP/1.1\r\n\r\n", CaptureType::http);
    }
    writer->flush();
    writer->close();
  };
  writeRun(8899, {1, 2, 3});
  const auto lastLine = testing::captureFileLines(file).back();
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - lastLine.size() / 2 - 1);
  const auto tornSize = std::filesystem::file_size(file);
  EXPECT_EQ(readAll(), 3) << "the summary and the two whole records; the torn rest waits for its line feed";

  writeRun(9001, {4, 5});
  const auto result = read();
  EXPECT_EQ(result.eventCount, 3) << "the new summary and both new records";
  EXPECT_EQ(result.summary.jsonlBytes, tornSize);
  EXPECT_EQ(result.statistics.connectionIDs,
            (std::unordered_set<std::string>{testConnectionID(4), testConnectionID(5)}));
  std::set<std::string> ids;
  for (const auto& session : sessions()) ids.insert(session.id);
  EXPECT_EQ(ids, (std::set<std::string>{testConnectionID(1), testConnectionID(2), testConnectionID(4),
                                        testConnectionID(5)}));

  // A reader that starts afresh (the application's next launch) finds the same.
  CaptureEventReader fresh{mainThread};
  std::optional<CaptureEventReadResult> fromStart;
  ASSERT_TRUE(fresh.scheduleReadIfIdle({file, false, 0, 0}, [&](CaptureEventReadResult r) { fromStart = std::move(r); }));
  ASSERT_TRUE(mainThread.runUntil([&] { return fromStart.has_value(); }, 20s));
  EXPECT_EQ(fromStart->eventCount, 6);
  EXPECT_EQ(fromStart->statistics.connectionIDs.size(), 4u);
  const auto records = testing::captureFileRecords(file);
  EXPECT_EQ(std::count(records.begin(), records.end(), nullptr), 1) << "one bad line: the torn one";
}

TEST_F(CaptureEventReaderTest, ReadsAtMostTwoMebibytesPerPass) {
  std::string lines;
  for (std::uint64_t i = 0; lines.size() < 3 * 1024 * 1024; ++i) lines += line(i % 50, kBaseTime, std::string(30'000, 'p'));
  appendToFile(file, lines);
  EXPECT_EQ(read().bytesRead, CaptureEventReader::kMaximumReadBytes);
  EXPECT_EQ(read().bytesRead, lines.size() - CaptureEventReader::kMaximumReadBytes);
  EXPECT_EQ(read().bytesRead, 0u);
}

TEST_F(CaptureEventReaderTest, ASessionListThatMayWaitComesWithThePassThatReachesTheEndOfTheFile) {
  std::string lines;
  for (std::uint64_t i = 0; lines.size() < 3 * 1024 * 1024; ++i) lines += line(i % 50, kBaseTime, std::string(30'000, 'p'));
  appendToFile(file, lines);
  const auto readWaiting = [&] {
    std::optional<CaptureEventReadResult> result;
    CaptureEventReadRequest request{file, true, 0, 0};
    request.deferSessionsWhileBehind = true;
    EXPECT_TRUE(reader.scheduleReadIfIdle(request, [&](CaptureEventReadResult r) { result = std::move(r); }));
    EXPECT_TRUE(mainThread.runUntil([&] { return result.has_value(); }, 20s));
    return result ? std::move(*result) : CaptureEventReadResult{};
  };
  const auto behind = readWaiting();
  EXPECT_TRUE(behind.moreToRead);
  EXPECT_TRUE(behind.sessionsDeferred);
  EXPECT_FALSE(behind.sessions);
  EXPECT_TRUE(behind.protocolDistribution) << "only the list waits";
  const auto atTheEnd = readWaiting();
  EXPECT_FALSE(atTheEnd.moreToRead);
  EXPECT_FALSE(atTheEnd.sessionsDeferred);
  ASSERT_TRUE(atTheEnd.sessions);
  EXPECT_EQ(atTheEnd.sessions->size(), 50u);

  appendToFile(file, lines);
  const auto notWaiting = read(true, atTheEnd.sessionRevision);
  EXPECT_TRUE(notWaiting.moreToRead);
  EXPECT_TRUE(notWaiting.sessions) << "a caller that does not agree to wait gets the list at once";
}

// Each change of the file between two passes, with the writer's cuts counted or not.
TEST_F(CaptureEventReaderTest, AFileReplacedOrCutBySomeoneElseStartsOverWithoutItsSessions) {
  struct Case {
    const char* name;
    bool countsWritersCuts;
    std::function<void()> change;
    bool replaced;
  };
  std::atomic<std::uint64_t> writersCuts{0};
  const auto cutByWriter = [&] {
    ++writersCuts;
    replaceFile(file, "");
    ++writersCuts;
  };
  const std::vector<Case> cases = {
      {"another file moved over it", true,
       [&] {
         appendToFile(folder / "other.jsonl", line(7) + line(8));
         std::filesystem::rename(folder / "other.jsonl", file);
       },
       true},
      {"deleted and written again", true,
       [&] {
         std::filesystem::remove(file);
         appendToFile(file, line(7) + line(8));
       },
       true},
      {"cut to nothing by someone else", true, [&] { replaceFile(file, line(7) + line(8)); }, true},
      {"cut by its writer", true,
       [&] {
         cutByWriter();
         appendToFile(file, line(7) + line(8));
       },
       false},
      {"cut in place, the writer's cuts unknown", false, [&] { replaceFile(file, line(7) + line(8)); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    reader.reset();
    reader.setTruncationSequenceProvider(c.countsWritersCuts ? CaptureEventReader::TruncationSequenceProvider(
                                                                   [&] { return writersCuts.load(); })
                                                             : nullptr);
    appendToFile(file, line(1) + line(2) + line(3));
    ASSERT_EQ(read().eventCount, 3);
    c.change();
    // Events as old as the caller's cutoff: of a new file they were never counted.
    auto result = read(false, 0, kBaseTime + 1);
    EXPECT_EQ(result.eventCount, 2);
    EXPECT_EQ(result.fileReplaced, c.replaced);
    EXPECT_EQ(result.statistics.connectionIDs.size(), c.replaced ? 2u : 0u);
    if (c.replaced) {
      ASSERT_TRUE(result.sessions) << "the list of a file that is gone is replaced at once";
      EXPECT_EQ(result.sessions->size(), 2u);
      EXPECT_EQ(result.protocolDistribution->tcp, 2u);
    }
    EXPECT_EQ(sessions().size(), c.replaced ? 2u : 5u);
    EXPECT_FALSE(read().fileReplaced) << "the new file is read on as usual";
  }
}

TEST_F(CaptureEventReaderTest, PassOfTinyLinesCountsEveryOneWithoutCreatingSessions) {
  std::string lines;
  while (lines.size() < CaptureEventReader::kMaximumReadBytes) lines += "{}\n";
  appendToFile(file, lines);
  auto result = read(true, 0);
  EXPECT_EQ(result.eventCount, static_cast<std::int64_t>(CaptureEventReader::kMaximumReadBytes / 3));
  EXPECT_FALSE(result.sessions);
  EXPECT_EQ(result.statistics.eventCount, 0);
}

TEST_F(CaptureEventReaderTest, UnfinishedLineOverOneMebibyteIsGivenUp) {
  appendToFile(file, "{\"connectionID\":\"" + std::string(1'500'000, 'a'));
  auto first = read();
  EXPECT_EQ(first.bytesRead, 1'500'017u);
  EXPECT_EQ(first.eventCount, 0);
  // The rest of the long line no longer parses; the line after it does.
  appendToFile(file, "aaaa\"}\n" + line(7));
  auto second = read();
  EXPECT_EQ(second.eventCount, 1);
  EXPECT_TRUE(second.statistics.connectionIDs.count(testConnectionID(7)));
}

TEST_F(CaptureEventReaderTest, StatisticsCountEventsAfterTheCutoffAndSummaryValuesOverwriteByKey) {
  appendToFile(file,
               R"({"connectionID":"A","timestamp":100,"direction":"outbound","length":1000})" "\n"
               R"({"connectionID":"A","timestamp":100.001,"direction":"outbound","length":10})" "\n"
               R"({"connectionID":"B","timestamp":101,"direction":"inbound","capturedLength":20})" "\n"
               R"({"connectionID":"B","timestamp":105,"direction":"inbound","length":-5})" "\n"
               R"({"connectionID":"C","timestamp":103,"length":40})" "\n"
               R"({"timestamp":104,"direction":"outbound","length":99})" "\n"
               R"({"captureType":"capture-summary","jsonlBytes":10,"droppedEvents":2})" "\n"
               R"({"captureType":"capture-summary","jsonlBytes":20})" "\n"
               R"({"connectionID":"D","remotePort":"80"})" "\n"
               "\n");
  auto result = read(false, 0, 100);
  EXPECT_EQ(result.eventCount, 8);  // the ill-typed line is dropped; the empty one skipped
  const auto& s = result.statistics;
  EXPECT_EQ(s.eventCount, 4);
  EXPECT_EQ(s.connectionIDs, (std::unordered_set<std::string>{"A", "B", "C"}));
  EXPECT_EQ(s.uploadBytes, 10);
  EXPECT_EQ(s.downloadBytes, 20);  // a negative length counts as 0; no direction counts neither way
  EXPECT_EQ(s.lastEventTimestamp, 105);
  EXPECT_EQ(result.summary, (CaptureSummaryUpdate{20, std::nullopt, 2}));

  appendToFile(file, testing::summaryLine(30, 0, 4096));
  auto next = read();
  EXPECT_EQ(next.summary, (CaptureSummaryUpdate{30, 4096, 0}));
  EXPECT_EQ(next.statistics, CaptureEventStatisticsDelta{});
  EXPECT_FALSE(next.protocolDistribution);  // summary records never touch the session table

  // The fold still counts the session without direction as download.
  for (const auto& session : sessions()) {
    if (session.id == "C") {
      EXPECT_EQ(session.downloadBytes, 40);
    }
  }
}

TEST_F(CaptureEventReaderTest, LengthsBeyondAnySumSaturateInsteadOfOverflowing) {
  const std::string huge = R"({"connectionID":"A","direction":"outbound","length":9223372036854775807})" "\n";
  appendToFile(file, huge + huge + R"({"connectionID":"A","direction":"outbound","length":-9223372036854775808})" "\n");
  auto result = read(true, 0);
  EXPECT_EQ(result.statistics.uploadBytes, std::numeric_limits<std::int64_t>::max());
  ASSERT_TRUE(result.sessions);
  // The fold keeps negative lengths: saturated at the top, then the most negative length added.
  EXPECT_EQ(result.sessions->at(0).uploadBytes, -1);
}

TEST_F(CaptureEventReaderTest, PipeDirectoryOrLinkInTheFilesPlaceIsSaidAndDoesNotStall) {
  const auto notRegular = [&](const CaptureEventReadResult& result) {
    EXPECT_EQ(result.eventCount, 0);
    ASSERT_TRUE(result.readError);
    EXPECT_EQ(result.readError->kind, CaptureFileReadError::Kind::notRegularFile);
    EXPECT_EQ(result.readError->file, file);
  };
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  notRegular(read());
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  notRegular(read());
  std::filesystem::remove(file);
  appendToFile(folder / "other.jsonl", line(2));
  std::filesystem::create_symlink(folder / "other.jsonl", file);
  notRegular(read());
  std::filesystem::remove(file);
  appendToFile(file, line(1));
  const auto readable = read();
  EXPECT_EQ(readable.eventCount, 1);
  EXPECT_FALSE(readable.readError);
}

TEST_F(CaptureEventReaderTest, ProtocolMixFollowsTheSessionsAndTheirChanges) {
  auto event = [](const char* id, const char* protocol, int port, const char* type) {
    return std::string(R"({"connectionID":")") + id + R"(","protocol":")" + protocol + R"(","remotePort":)" +
           std::to_string(port) + R"(,"captureType":")" + type + "\"}\n";
  };
  appendToFile(file, event("T", "TCP", 443, "transport") + event("U", "UDP", 53, "transport") +
                         event("Q", "UDP", 443, "transport") + event("Q2", "TCP", 80, "quic-encrypted") +
                         event("I", "icmp", 0, "transport") + event("S", "SCTP", 9, "transport"));
  auto first = read();
  ASSERT_TRUE(first.protocolDistribution);
  EXPECT_EQ(*first.protocolDistribution, (CaptureProtocolDistribution{1, 1, 2, 1}));

  appendToFile(file, event("T", "UDP", 443, "transport"));
  auto moved = read();
  ASSERT_TRUE(moved.protocolDistribution);
  EXPECT_EQ(*moved.protocolDistribution, (CaptureProtocolDistribution{0, 1, 3, 1}));

  EXPECT_FALSE(read().protocolDistribution);  // nothing new: the table did not change
}

TEST_F(CaptureEventReaderTest, SessionListComesOnlyWhenAskedForAndNewToTheCaller) {
  appendToFile(file, line(1, kBaseTime) + line(2, kBaseTime + 5) + line(3, kBaseTime + 2));
  auto first = read(false);
  EXPECT_FALSE(first.sessions);
  EXPECT_EQ(first.sessionRevision, 1u);

  EXPECT_FALSE(read(true, 1).sessions);
  EXPECT_FALSE(read(true, 1).protocolDistribution);
  auto listed = read(true, 0);
  ASSERT_TRUE(listed.sessions);
  ASSERT_EQ(listed.sessions->size(), 3u);
  EXPECT_EQ(listed.sessions->at(0).id, testConnectionID(2));  // newest activity first
  EXPECT_EQ(listed.sessions->at(2).id, testConnectionID(1));

  // After a reset the revision starts again at 0, so a caller that knows a higher one still
  // receives the next list; the file is read again from its start.
  reader.reset();
  auto again = read(true, 5);
  EXPECT_EQ(again.eventCount, 3);
  EXPECT_EQ(again.sessionRevision, 1u);
  ASSERT_TRUE(again.sessions);
  EXPECT_EQ(again.sessions->size(), 3u);
}

TEST_F(CaptureEventReaderTest, TableKeepsTheThousandMostRecentlyActiveSessions) {
  std::string lines;
  for (std::uint64_t i = 0; i <= CaptureEventReader::kMaximumSessions; ++i) lines += line(i, kBaseTime + static_cast<double>(i));
  appendToFile(file, lines);
  auto pass = read(false);
  EXPECT_EQ(pass.eventCount, 1001);
  EXPECT_FALSE(pass.sessions);
  ASSERT_TRUE(pass.protocolDistribution);
  EXPECT_EQ(pass.protocolDistribution->tcp, 1000);

  const auto list = sessions();
  ASSERT_EQ(list.size(), 1000u);
  EXPECT_EQ(list.front().id, testConnectionID(1000));
  EXPECT_EQ(list.back().id, testConnectionID(1));
  // The least recent session is gone for good: its next event starts a new session.
  appendToFile(file, line(0, kBaseTime));
  auto later = read(true, 0);
  ASSERT_TRUE(later.sessions);
  EXPECT_EQ(later.sessions->size(), 1000u);
  EXPECT_EQ(later.sessions->back().eventCount, 1);
}

TEST_F(CaptureEventReaderTest, PayloadCopiesStayWithinTheBudgetNewestSessionsFirst) {
  constexpr std::size_t kChunk = 512 * 1024;
  const std::string payload(kChunk, 'z');
  CaptureLine metadata;
  metadata.connectionID = testConnectionID(0);
  metadata.timestamp = kBaseTime;
  metadata.metadataOnly = true;
  metadata.length = 100;
  appendToFile(file, metadata.text());
  // Seventeen sessions of 4 MiB plaintext each (both streams at their 2 MiB cap). The lines of
  // one direction differ only in identifier and time, so they are built once and patched.
  std::string templates[2];
  for (int direction = 0; direction < 2; ++direction) {
    CaptureLine l;
    l.connectionID = testConnectionID(0);
    l.timestamp = kBaseTime;
    l.decrypted = true;
    l.captureType = "https-plaintext";
    l.direction = direction == 0 ? "outbound" : "inbound";
    l.payload = payload;
    l.payloadLimit = kChunk;
    templates[direction] = l.text();
  }
  const auto idAt = templates[0].find(testConnectionID(0));
  const auto timeAt = templates[0].find("1700000000.");
  ASSERT_EQ(idAt, templates[1].find(testConnectionID(0)));
  for (std::uint64_t s = 1; s <= 17; ++s) {
    std::string batch;
    for (int i = 0; i < 8; ++i) {
      std::string patched = templates[i % 2];
      patched.replace(idAt, 36, testConnectionID(s));
      patched.replace(timeAt, 10, std::to_string(1'700'000'000 + s));
      batch += patched;
    }
    appendToFile(file, batch);
  }
  EXPECT_EQ(readAll(), 1 + 17 * 8);
  const auto list = sessions();
  ASSERT_EQ(list.size(), 18u);
  std::int64_t kept = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(list[i].retainedPayloadBytes(), 4 * 1024 * 1024) << i;
    EXPECT_FALSE(list[i].truncated) << i;
    kept += list[i].retainedPayloadBytes();
  }
  EXPECT_EQ(kept, CaptureEventReader::kPayloadBudgetBytes);
  const auto& emptied = list[16];
  EXPECT_EQ(emptied.id, testConnectionID(1));
  EXPECT_EQ(emptied.retainedPayloadBytes(), 0);
  EXPECT_TRUE(emptied.truncated && emptied.plaintextPreviewTruncated);
  EXPECT_FALSE(emptied.transportPreviewTruncated);
  EXPECT_EQ(emptied.uploadBytes, static_cast<std::int64_t>(4 * kChunk));  // counters keep everything
  const auto& withoutPayload = list[17];
  EXPECT_EQ(withoutPayload.id, testConnectionID(0));
  EXPECT_FALSE(withoutPayload.truncated || withoutPayload.transportPreviewTruncated);
  EXPECT_TRUE(withoutPayload.isMetadataOnly);
}

TEST_F(CaptureEventReaderTest, PassesRunOneAtATimeOnTheReadersQueueAndReportTheWritersDroppedCount) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> providerCalls = 0;
  std::string threadName;
  const auto mainThreadID = std::this_thread::get_id();
  std::thread::id passThread;
  reader.setDroppedEventsProvider([&]() -> std::optional<std::uint64_t> {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    threadName = name;
    passThread = std::this_thread::get_id();
    if (providerCalls++ == 0) released.wait();
    return 7;
  });
  appendToFile(file, testing::summaryLine(0, 0) + line(1));

  std::optional<CaptureEventReadResult> result;
  ASSERT_TRUE(reader.scheduleReadIfIdle({file, true, 0, 0}, [&](CaptureEventReadResult r) { result = std::move(r); }));
  EXPECT_TRUE(reader.isReadInFlight());
  EXPECT_FALSE(reader.scheduleReadIfIdle({file, false, 0, 0}, [](CaptureEventReadResult) { FAIL(); }));
  reader.reset();  // queued behind the running pass
  release.set_value();
  ASSERT_TRUE(mainThread.runUntil([&] { return result.has_value(); }, 10s));
  EXPECT_FALSE(reader.isReadInFlight());
  EXPECT_EQ(threadName, "event-reader");
  EXPECT_NE(passThread, mainThreadID);
  EXPECT_EQ(reader.queueLabel(), "org.nimbra.zorve.event-reader");
  EXPECT_EQ(result->writerDroppedEvents, 7u);
  EXPECT_EQ(result->summary.droppedEvents, 0u);  // the record's own value is kept as written
  ASSERT_TRUE(result->sessions);  // the pass finished before the reset took effect
  EXPECT_EQ(result->sessions->size(), 1u);

  reader.setDroppedEventsProvider({});
  auto afterReset = read();
  EXPECT_FALSE(afterReset.writerDroppedEvents);
  EXPECT_EQ(afterReset.eventCount, 2);  // the file is read again from its start
  EXPECT_EQ(afterReset.sessionRevision, 1u);
}

TEST(CaptureEventReaderLifetime, DestroyingTheReaderFinishesScheduledPasses) {
  nimbra::testing::TemporaryFolder folder;
  appendToFile(folder / "capture-events.jsonl", line(1));
  ManualExecutor mainThread;
  std::optional<CaptureEventReadResult> result;
  {
    CaptureEventReader reader(mainThread);
    reader.scheduleReadIfIdle({folder / "capture-events.jsonl", true, 0, 0},
                              [&](CaptureEventReadResult r) { result = std::move(r); });
    reader.reset();
  }
  mainThread.runPending();
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->sessions);
  EXPECT_EQ(result->sessions->size(), 1u);
}

// The capture file is read through its folder as checked for the pass: the data folder swapped for
// a link to someone else's folder right before the file is opened lists none of the sessions kept
// there.
TEST(CaptureEventReaderFolder, NothingOfAFolderSwappedIntoThePathIsRead) {
  nimbra::testing::TemporaryFolder root;
  const auto data = root / "nimbra-zorve";
  const auto elsewhere = root / "elsewhere";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(elsewhere);
  replaceFile(data / "capture-events.jsonl", line(1));
  replaceFile(elsewhere / "capture-events.jsonl", line(2, kBaseTime, "GET /theirs HTTP/1.1\r\nCookie: theirs\r\n\r\n"));
  testing::FolderSwapBeforeUse swap(data, elsewhere, root / "moved-away", data / "capture-events.jsonl");
  ManualExecutor mainThread;
  CaptureEventReader reader{mainThread};
  std::optional<CaptureEventReadResult> result;
  ASSERT_TRUE(reader.scheduleReadIfIdle({data / "capture-events.jsonl", true, ~std::uint64_t{0}, 0},
                                        [&](CaptureEventReadResult r) { result = std::move(r); }));
  ASSERT_TRUE(mainThread.runUntil([&] { return result.has_value(); }, 20s));
  EXPECT_TRUE(swap.swapped());
  EXPECT_FALSE(result->readError);
  std::vector<std::string> listed;
  for (const auto& session : result->sessions.value_or(std::vector<CaptureSession>{})) listed.push_back(session.id);
  EXPECT_EQ(listed, std::vector<std::string>{testConnectionID(1)});
}

// The data folder, or a link in its place, of another user's is refused for the program's own
// reads, and the refusal says which part and whose it is: nothing of theirs is read. A reader handed
// the same path by the person running it (a command-line tool run by root) reads what that person
// may read.
TEST(CaptureEventReaderFolder, AnotherUsersFolderOrLinkIsRefusedWithWhoseItIsUnlessTheRunnerGaveThePath) {
  if (!testing::canHandOverFiles()) GTEST_SKIP() << "only root makes a folder or a link of another user's";
  const struct {
    const char* what;
    bool link;  // their link in the folder's place, else the folder itself is theirs
    PathRefusal::Reason reason;
  } cases[] = {
      {"another user's folder", false, PathRefusal::Reason::anotherUsersFolder},
      {"another user's link in the folder's place", true, PathRefusal::Reason::anotherUsersLink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nimbra::testing::TemporaryFolder root;
    const auto data = root / "nimbra-zorve";
    const auto theirs = root / "theirs";
    std::filesystem::create_directories(theirs);
    replaceFile(theirs / "capture-events.jsonl", line(2));
    if (c.link) {
      std::filesystem::create_directory_symlink(theirs, data);
      testing::handToAnotherUser(data);
    } else {
      std::filesystem::rename(theirs, data);
      testing::handToAnotherUser(data);
      testing::handToAnotherUser(data / "capture-events.jsonl");
    }
    const auto file = data / "capture-events.jsonl";
    for (const auto place : {CaptureFilePlace::dataFolder, CaptureFilePlace::givenByTheRunner}) {
      const bool given = place == CaptureFilePlace::givenByTheRunner;
      SCOPED_TRACE(given ? "given by the runner" : "the data folder");
      ManualExecutor mainThread;
      CaptureEventReader reader{mainThread};
      CaptureEventReadRequest request{file, true, ~std::uint64_t{0}, 0};
      request.place = place;
      std::optional<CaptureEventReadResult> result;
      ASSERT_TRUE(reader.scheduleReadIfIdle(request, [&](CaptureEventReadResult r) { result = std::move(r); }));
      ASSERT_TRUE(mainThread.runUntil([&] { return result.has_value(); }, 20s));
      if (given) {
        EXPECT_FALSE(result->readError);
        EXPECT_EQ(result->eventCount, 1);
      } else {
        EXPECT_EQ(result->eventCount, 0);
        ASSERT_TRUE(result->readError);
        EXPECT_EQ(result->readError->kind, CaptureFileReadError::Kind::refused);
        EXPECT_EQ(result->readError->file, file);
        EXPECT_EQ(result->readError->refusal.reason, c.reason);
        EXPECT_EQ(result->readError->refusal.where, data);
        EXPECT_EQ(result->readError->refusal.owner, testing::kAnotherUser);
      }
    }
  }
}

}  // namespace
}  // namespace nimbra
