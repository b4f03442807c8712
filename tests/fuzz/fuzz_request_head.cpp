// Request heads come straight from any local program: parsing must never crash, read out of
// bounds or disagree with itself, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/ProxyRequestHead.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view buffer(reinterpret_cast<const char*>(data), size);
  const auto end = nimbra::findRequestHeadEnd(buffer);
  const auto target = nimbra::parseRequestHead(buffer);
  if (target) {
    if (!end || target->headLength != *end) std::abort();
    const std::string_view rest = buffer.substr(*end);
    if (target->isConnect) {
      if (target->bytesAfterHead != rest || !target->initialPayload.empty()) std::abort();
    } else {
      // The forwarded head ends with the one connection line the proxy adds, then the body bytes.
      const std::string_view payload = target->initialPayload;
      if (payload.size() < rest.size() || payload.substr(payload.size() - rest.size()) != rest) std::abort();
      if (payload.substr(0, payload.size() - rest.size()).find("Connection: close\r\n\r\n") == std::string_view::npos) std::abort();
    }
  }
  // Resuming the search anywhere never finds an end before the first one.
  if (size > 0) {
    const std::size_t from = data[0] % size;
    const auto resumed = nimbra::findRequestHeadEnd(buffer, from);
    if (resumed && end && *resumed < *end) std::abort();
  }
  (void)nimbra::parseHostPort(buffer, 80);
  return 0;
}
