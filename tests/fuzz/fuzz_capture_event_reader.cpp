// Feeds arbitrary bytes to the capture-line decoder, line by line, and folds what decodes into
// sessions, as the event reader does with a capture file.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "records/CaptureEventDecoder.h"
#include "records/CaptureSession.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static nimbra::CaptureEventDecoder decoder;
  std::unordered_map<std::string, nimbra::CaptureSession> sessions;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const auto feed = rest.find('\n');
    const auto line = rest.substr(0, feed);
    rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
    auto event = decoder.decode(line);
    if (!event || !event->connectionID) continue;
    auto found = sessions.find(*event->connectionID);
    if (found == sessions.end()) {
      sessions.emplace(*event->connectionID, nimbra::CaptureSession::initFromEvent(*event));
    } else {
      found->second.applyEvent(*event);
      (void)found->second.displayAddress();
      (void)found->second.httpTransactionCacheKey();
    }
  }
  return 0;
}
