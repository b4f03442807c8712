#pragma once

#include <vector>

#include "app/CaptureFileReader.h"

namespace nimbra::test {

// A reader whose passes stay open until the test finishes them, so a slow read, a skipped tick
// and a result that arrives after a clear can be arranged exactly.
class FakeCaptureFileReader final : public CaptureFileReader {
 public:
  bool scheduleReadIfIdle(CaptureEventReadRequest request, Completion completion) override;
  void reset() override { ++resets; }
  void setDroppedEventsProvider(DroppedEventsProvider provider) override { droppedEventsProvider = std::move(provider); }
  void setTruncationSequenceProvider(TruncationSequenceProvider provider) override {
    truncationSequenceProvider = std::move(provider);
  }

  bool isReadInFlight() const { return pending_ != nullptr; }
  // Ends the open pass (as the real reader does, the flag clears before the result is handed
  // back) and delivers `result`.
  void finishRead(CaptureEventReadResult result = {});

  std::vector<CaptureEventReadRequest> requests;
  int skipped = 0;
  int resets = 0;
  DroppedEventsProvider droppedEventsProvider;
  TruncationSequenceProvider truncationSequenceProvider;

 private:
  Completion pending_;
};

}  // namespace nimbra::test
