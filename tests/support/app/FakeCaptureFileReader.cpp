#include "tests/support/app/FakeCaptureFileReader.h"

#include <stdexcept>

namespace nimbra::test {

bool FakeCaptureFileReader::scheduleReadIfIdle(CaptureEventReadRequest request, Completion completion) {
  if (pending_) {
    ++skipped;
    return false;
  }
  requests.push_back(std::move(request));
  pending_ = std::move(completion);
  return true;
}

void FakeCaptureFileReader::finishRead(CaptureEventReadResult result) {
  if (!pending_) throw std::logic_error("no read pass is open");
  auto completion = std::move(pending_);
  pending_ = nullptr;
  completion(std::move(result));
}

}  // namespace nimbra::test
