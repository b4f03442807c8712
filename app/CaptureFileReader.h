#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "records/CaptureEventReader.h"

namespace nimbra {

// The model's view of the capture-event reader: one pass at a time over the capture file, the
// result delivered on the main thread. The application uses EventReaderCaptureFileReader; tests
// can hold a pass open to see how the refresh behaves while a read is slow.
class CaptureFileReader {
 public:
  using Completion = CaptureEventReader::Completion;
  using DroppedEventsProvider = CaptureEventReader::DroppedEventsProvider;
  using TruncationSequenceProvider = CaptureEventReader::TruncationSequenceProvider;

  virtual ~CaptureFileReader() = default;

  // Schedules one pass unless one is still scheduled or running; false when skipped.
  virtual bool scheduleReadIfIdle(CaptureEventReadRequest request, Completion completion) = 0;
  // Forgets the read position, the sessions and the counters, after the passes already scheduled.
  virtual void reset() = 0;
  // Asked on the reader's own thread during each pass.
  virtual void setDroppedEventsProvider(DroppedEventsProvider provider) = 0;
  // Asked on the reader's own thread during each pass, to tell a file cut by this process's
  // writer from one cut or replaced by someone else.
  virtual void setTruncationSequenceProvider(TruncationSequenceProvider provider) = 0;
};

// The real reader, with its own serial queue.
class EventReaderCaptureFileReader final : public CaptureFileReader {
 public:
  explicit EventReaderCaptureFileReader(MainThreadExecutor& mainThread) : reader_(mainThread) {}

  bool scheduleReadIfIdle(CaptureEventReadRequest request, Completion completion) override {
    return reader_.scheduleReadIfIdle(std::move(request), std::move(completion));
  }
  void reset() override { reader_.reset(); }
  void setDroppedEventsProvider(DroppedEventsProvider provider) override {
    reader_.setDroppedEventsProvider(std::move(provider));
  }
  void setTruncationSequenceProvider(TruncationSequenceProvider provider) override {
    reader_.setTruncationSequenceProvider(std::move(provider));
  }

 private:
  CaptureEventReader reader_;
};

}  // namespace nimbra
