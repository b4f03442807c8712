#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/CaptureEvent.h"
#include "records/CaptureEventDecoder.h"
#include "records/CaptureEventReadResult.h"
#include "records/CaptureProtocolDistribution.h"
#include "records/CaptureSession.h"
#include "records/EventReaderQueue.h"

namespace nimbra {

class MainThreadExecutor;

// Where the capture file a pass reads is, and so by which rules it is opened.
enum class CaptureFilePlace {
  // The program's own data folder, whose path others might steer: the file is read through its
  // folder as checked (FolderHandle's rules: nothing of another user's on the way, no link in the
  // file's place).
  dataFolder,
  // A path handed over by the person running a command-line reader: read as that person may read
  // it, as any such reader does (root reading a user's capture, a user reading one shared with them).
  givenByTheRunner,
};

// What the caller asks of one read pass.
struct CaptureEventReadRequest {
  std::filesystem::path fileURL;  // the capture file, "capture-events.jsonl"
  bool includeSessions = false;
  std::uint64_t knownSessionRevision = 0;
  double statisticsCutoff = 0;  // seconds since 1970; only later events are counted
  // With `includeSessions`: a pass that stops at its 2 MiB limit leaves the list to a later pass
  // (`sessionsDeferred`), so a reader catching up lists the end of the file rather than a point
  // on the way.
  bool deferSessionsWhileBehind = false;
  CaptureFilePlace place = CaptureFilePlace::dataFolder;
};

// Tails the capture file and folds its events into one session per connection, statistics and
// the protocol mix. Every pass and reset runs on the reader's own serial queue; results reach
// the caller on the main thread. Memory stays bounded however large the file is: at most 2 MiB
// are read per pass, an unfinished line over 1 MiB is given up, the table keeps at most 1,000
// sessions after a pass, and kept payload copies are limited to 64 MiB, newest sessions first.
class CaptureEventReader {
 public:
  static constexpr std::size_t kMaximumSessions = 1'000;
  static constexpr std::int64_t kPayloadBudgetBytes = 67'108'864;
  static constexpr std::size_t kMaximumReadBytes = 2'097'152;
  static constexpr std::size_t kMaximumUnfinishedLineBytes = 1'048'576;
  // The first bytes of the file, kept from when they were read: a file whose start changed is
  // another file, whatever its identity says. Every capture file starts with a summary record
  // whose timestamp is within these bytes.
  static constexpr std::size_t kHeadFingerprintBytes = 256;

  using Completion = std::function<void(CaptureEventReadResult)>;
  using DroppedEventsProvider = std::function<std::optional<std::uint64_t>()>;
  using TruncationSequenceProvider = std::function<std::uint64_t()>;

  explicit CaptureEventReader(MainThreadExecutor& mainThread);
  // Finishes the passes already scheduled; call it on the main thread, never from a completion
  // that is still running on the reader's queue.
  ~CaptureEventReader();
  CaptureEventReader(const CaptureEventReader&) = delete;
  CaptureEventReader& operator=(const CaptureEventReader&) = delete;

  // Schedules one pass unless a pass is still scheduled or running; false when this one is
  // skipped. Keeps at most one pass in flight, as the once-a-second refresh wants.
  bool scheduleReadIfIdle(CaptureEventReadRequest request, Completion completion);
  bool isReadInFlight() const;

  // Forgets the read position, the unfinished line, the sessions and the counters. Runs on the
  // queue after the passes scheduled before it.
  void reset();

  // Where each pass asks for the running writer's dropped-event count; called on the reader's
  // queue, so it must be safe from any thread. An empty function stops the asking.
  void setDroppedEventsProvider(DroppedEventsProvider provider);
  // Where each pass asks how often this process's capture writer has shortened its file (a
  // sequence that rises before and after each cut), so that a file cut by its own writer, whose
  // sessions stay, is told from one cut or replaced by someone else, whose sessions go. Called on
  // the reader's queue. Without one, a file that keeps its identity is taken to have been cut by
  // its writer.
  void setTruncationSequenceProvider(TruncationSequenceProvider provider);

  // One pass; must run on the reader's queue (scheduleReadIfIdle puts it there).
  void performRead(const CaptureEventReadRequest& request, Completion completion);

  const std::string& queueLabel() const { return queue_.label(); }

 private:
  struct ReadBuffer;

  // The state of one pass while its events are folded.
  struct Pass {
    const CaptureEventReadRequest& request;
    CaptureEventReadResult result;
    bool tableChanged = false;
  };

  // Reads the new complete lines and hands each decoded event to `fold` in file order. Events
  // are folded as they are decoded rather than collected: a pass of tiny lines would otherwise
  // hold hundreds of thousands of records at once.
  void readNewEvents(const CaptureEventReadRequest& request, Pass& pass);
  // True when the file still starts with the bytes read from its start (or none were read yet).
  bool startsAsRead(int fd) const;
  // True when the file, whose size is given as `size`, holds bytes past it: it does not tell its
  // size, rather than being cut.
  static bool holdsBytesBeyond(int fd, std::uint64_t size);
  std::optional<std::uint64_t> truncationSequence();
  // Forgets the sessions of a file that is gone; from now on every event counts.
  void dropReplacedFile(Pass& pass);
  void applyEvent(Pass& pass, const CaptureEvent& event);
  void finishPass(Pass& pass);
  std::vector<CaptureSession> buildSnapshot();
  void recountProtocolDistribution();
  void resetState();
  // Empties the session table and what is counted from it.
  void forgetSessions();

  MainThreadExecutor& mainThread_;

  mutable std::mutex stateLock_;
  bool isReadInFlight_ = false;  // guarded by stateLock_

  std::mutex providerLock_;
  DroppedEventsProvider droppedEventsProvider_;  // guarded by providerLock_
  TruncationSequenceProvider truncationSequenceProvider_;  // guarded by providerLock_

  // Touched only on the queue.
  std::uint64_t fileOffset_ = 0;
  std::unique_ptr<ReadBuffer> bufferedData_;
  std::optional<std::string> currentFileIdentity_;
  // The file read now gives a size below what it holds (a /proc file): it is read on to its end
  // rather than taken for cut.
  bool sizeUntold_ = false;
  std::string headFingerprint_;
  // The writer's truncation sequence as it was just before the file was last looked at.
  std::uint64_t truncationSequenceBeforeLastLook_ = 0;
  // Set once a file replaced the one read before, until a reset: the caller's cutoff was meant
  // for the old file, and nothing of the new one was counted yet.
  bool countsEveryEvent_ = false;
  std::unordered_map<std::string, CaptureSession> sessionsByID_;
  std::int64_t retainedPreviewBytes_ = 0;
  CaptureProtocolDistribution protocolDistribution_;
  std::uint64_t sessionRevision_ = 0;
  CaptureEventDecoder decoder_;
  Bytes payloadScratch_;

  // Declared last: destroyed first, so its thread stops before the state its tasks use.
  EventReaderQueue queue_;
};

}  // namespace nimbra
