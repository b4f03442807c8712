#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "engine/CaptureEventRecord.h"
#include "engine/CaptureLine.h"
#include "engine/LocalProxyConfiguration.h"
#include "platform/PathRefusal.h"

namespace nimbra {

// The one writer of "capture-events.jsonl" for one proxy run, shared by the server and every
// connection. Callers hand it records and never wait: records go into a bounded backlog and the
// writer's own capture thread encodes each one (JSON, Base64), fits it to the size limit (rotating
// or dropping), writes it with one write and synchronizes the file before the next line. A record
// that cannot be written is counted in `droppedEvents()` and forgotten. After each line it looks
// whether the file is still at its path; one removed or replaced meanwhile is begun again there,
// and the line written into the lost file is written again into the new one.
//
// All public members are safe from any thread.
class LocalCaptureWriter {
 public:
  // Encoded bytes that may wait for the capture thread; what would go beyond is dropped, so a
  // disk slower than the traffic costs records, never unbounded memory.
  static constexpr std::size_t kBacklogLimitBytes = 64u * 1024 * 1024;

  // Opens (creating when missing) the folder, 0700, and the file, 0600, positioned at its end.
  // Never waits on what holds the file's path: anything but a regular file there (a named pipe,
  // a link, a device) fails with CaptureFileError::notRegularFile. No writer and the file
  // system's error when the folder or file cannot be created or opened. When the file ends
  // inside a line an earlier run left unfinished, the first line written starts on a line of
  // its own.
  // `refused`, when given, learns which part was refused and why (the folder's check, or the file
  // itself: made read-only by the user, on a read-only file system, a full disk), for the words
  // the user is shown.
  static std::shared_ptr<LocalCaptureWriter> open(const std::filesystem::path& directory,
                                                  const LocalProxyConfiguration& configuration,
                                                  std::error_code& error, PathRefusal* refused = nullptr);

  LocalCaptureWriter(const LocalCaptureWriter&) = delete;
  LocalCaptureWriter& operator=(const LocalCaptureWriter&) = delete;
  ~LocalCaptureWriter();  // closes

  const std::filesystem::path& fileURL() const;
  const LocalProxyConfiguration& configuration() const;

  // Queue one capture event (built by CaptureEventBuilder). Not written when the writer is paused
  // at the moment the capture thread builds the line.
  void writeCaptureEvent(CaptureEventRecord event);

  // Queue any record as one line; the pause flag does not apply.
  void writeCaptureLine(CaptureRecord record);

  // Queue the summary record of this start; its "jsonlBytes" and "droppedEvents" are read just
  // before it is written, so it counts every line queued before it.
  void writeCaptureSummary(std::uint16_t port);

  bool isPaused() const;
  void setPaused(bool paused);

  // Waits until every record queued before the call has been written (or dropped), then
  // synchronizes the file; errors are ignored.
  void flush();
  // Same without waiting: `completion` runs on the capture thread once done.
  void flush(std::function<void()> completion);

  // Empties the file and resets both counters. Records still queued are discarded with it (they
  // belong to the traffic being cleared); a line being written completes first, so every line is
  // wholly before the emptying or wholly after it. The file system's error leaves the counters.
  std::error_code clear();

  // Finishes the line being written, discards what is still queued (counted as dropped),
  // synchronizes and closes the file. Every later record counts as dropped. A stop that wants
  // the queued lines on disk calls flush(completion) first and closes in the completion.
  void close();

  bool isOpen() const;
  // Bytes the writer believes the file holds; equals the file's size between lines.
  std::uint64_t byteCount() const;
  // Records not written since creation or the last clear, backlog overflow included.
  std::uint64_t droppedEvents() const;
  // Rises by one just before and again just after any writer of this process empties or
  // shortens its file (rotation, clearing, cutting back a failed line): odd while one is under
  // way. A reader that finds the capture file shorter, and this sequence unchanged since before
  // it last looked, knows that someone else cut or replaced the file.
  static std::uint64_t ownTruncationSequence();
  // Rises each time a writer of this process found its file removed or replaced by someone else
  // and began a new capture file at its path (as a new writer begins one: the folder and the file
  // made as needed, a summary record first), where the lines go on.
  static std::uint64_t ownFileRestarts();
  // Held while this process removes the capture file itself (clearing while no writer runs, or
  // while one is being stopped): a writer that finds its file gone then takes it as cleared and
  // begins no new one.
  class OwnRemoval {
   public:
    OwnRemoval();
    ~OwnRemoval();
    OwnRemoval(const OwnRemoval&) = delete;
    OwnRemoval& operator=(const OwnRemoval&) = delete;
  };

  // Replaces the calls that write to the file, so tests can make a write fail or come up short.
  struct FileOperations {
    std::function<ssize_t(int fd, const void* data, std::size_t size, off_t offset)> pwrite;
    std::function<int(int fd)> fdatasync;
  };
  void setFileOperationsForTesting(FileOperations operations);

 private:
  struct State;
  LocalCaptureWriter(std::shared_ptr<State> state);

  // Shared with the capture thread, which may outlive this object by one item when the last
  // reference is dropped from a flush completion.
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace nimbra
