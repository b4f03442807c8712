#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "records/CaptureEvent.h"

namespace nimbra {

// Decodes one capture-file line into a CaptureEvent, strictly typed: a line that is not one JSON
// object, or in which one of the eighteen keys holds a value of another JSON type (a fraction or
// an out-of-range number for an integer included), gives no event. Unknown keys are ignored and
// a null value counts as absent. One decoder serves many lines; it is not thread-safe.
class CaptureEventDecoder {
 public:
  // Bytes that must be readable after a line handed to decodeInPaddedBuffer.
  static constexpr std::size_t kRequiredPadding = 64;

  CaptureEventDecoder();
  ~CaptureEventDecoder();
  CaptureEventDecoder(const CaptureEventDecoder&) = delete;
  CaptureEventDecoder& operator=(const CaptureEventDecoder&) = delete;

  std::optional<CaptureEvent> decode(std::string_view line);

  // Same as decode, without copying: at least kRequiredPadding bytes after the line's end must be
  // readable (their content does not matter).
  std::optional<CaptureEvent> decodeInPaddedBuffer(std::string_view line);

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

}  // namespace nimbra
