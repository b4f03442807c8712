#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>

#include "engine/CaptureEventRecord.h"
#include "engine/CaptureLine.h"
#include "engine/LocalProxyConfiguration.h"
#include "platform/FileDescriptor.h"

namespace nimbra {

// The one writer of "capture-events.jsonl" for one proxy run, shared by the server and every
// connection. Callers hand it records and never wait: records go into a bounded backlog and the
// writer's own capture thread encodes each one (JSON, Base64), fits it to the size limit (rotating
// or dropping), writes it with one write and synchronizes the file before the next line. A record
// that cannot be written is counted in `droppedEvents()` and forgotten.
//
// All public members are safe from any thread.
class LocalCaptureWriter {
 public:
  static constexpr std::string_view kCaptureFileName = "capture-events.jsonl";
  // Encoded bytes that may wait for the capture thread; what would go beyond is dropped, so a
  // disk slower than the traffic costs records, never unbounded memory.
  static constexpr std::size_t kBacklogLimitBytes = 64u * 1024 * 1024;

  // Opens (creating when missing) the folder, 0700, and the file, 0600, positioned at its end.
  // No writer and the file system's error when the folder or file cannot be created or opened.
  static std::shared_ptr<LocalCaptureWriter> open(const std::filesystem::path& directory,
                                                  const LocalProxyConfiguration& configuration,
                                                  std::error_code& error);

  LocalCaptureWriter(const LocalCaptureWriter&) = delete;
  LocalCaptureWriter& operator=(const LocalCaptureWriter&) = delete;
  ~LocalCaptureWriter();  // closes

  const std::filesystem::path& fileURL() const { return fileURL_; }
  const LocalProxyConfiguration& configuration() const { return configuration_; }

  // Queue one capture event (built by CaptureEventBuilder). Not written when the writer is paused
  // at the moment the capture thread builds the line.
  void writeCaptureEvent(CaptureEventRecord event);

  // Queue any record as one line; the pause flag does not apply.
  void writeCaptureLine(CaptureRecord record);

  // Queue the summary record of this start; its "jsonlBytes" and "droppedEvents" are read just
  // before it is written, so it counts every line queued before it.
  void writeCaptureSummary(std::uint16_t port);

  bool isPaused() const { return paused_.load(std::memory_order_relaxed); }
  void setPaused(bool paused) { paused_.store(paused, std::memory_order_relaxed); }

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
  // synchronizes and closes the file. Every later record counts as dropped.
  void close();

  bool isOpen() const;
  // Bytes the writer believes the file holds; equals the file's size between lines.
  std::uint64_t byteCount() const { return byteCount_.load(std::memory_order_relaxed); }
  // Records not written since creation or the last clear, backlog overflow included.
  std::uint64_t droppedEvents() const { return droppedEvents_.load(std::memory_order_relaxed); }

  // Replaces the calls that write to the file, so tests can make a write fail or come up short.
  struct FileOperations {
    std::function<ssize_t(int fd, const void* data, std::size_t size, off_t offset)> pwrite;
    std::function<int(int fd)> fdatasync;
  };
  void setFileOperationsForTesting(FileOperations operations);

 private:
  struct SummaryRequest {
    std::uint16_t port = 0;
    double timestamp = 0;
  };
  struct FlushRequest {
    std::function<void()> completion;
  };
  using Item = std::variant<CaptureEventRecord, CaptureRecord, SummaryRequest, FlushRequest>;

  LocalCaptureWriter(std::filesystem::path fileURL, const LocalProxyConfiguration& configuration,
                     FileDescriptor file, std::uint64_t size);

  void enqueue(Item item, std::size_t cost);
  void run();
  void writeLine(const std::string& line);
  void countDropped(std::uint64_t count = 1);
  ssize_t writeAt(const void* data, std::size_t size, off_t offset);
  int synchronize();

  const std::filesystem::path fileURL_;
  const LocalProxyConfiguration configuration_;
  std::atomic<bool> paused_{false};
  std::atomic<std::uint64_t> byteCount_{0};
  std::atomic<std::uint64_t> droppedEvents_{0};

  // Guards the file, the counters' updates and the clear generation; held for one whole line.
  mutable std::mutex fileMutex_;
  FileDescriptor file_;
  std::uint64_t clearGeneration_ = 0;
  FileOperations operations_;

  // Guards the backlog.
  std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<std::pair<Item, std::size_t>> backlog_;
  std::size_t backlogBytes_ = 0;
  bool stopping_ = false;
  bool acceptsRecords_ = true;

  std::thread thread_;
};

}  // namespace nimbra
