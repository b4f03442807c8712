// The session list's content search over captured bytes: the first byte sets how much of the rest
// is the query, the remainder is the captured text. The list's matcher must agree with the
// payload highlighting on every input, and a search pass over a session of those bytes must end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/sessions/core/SessionSearchEngine.h"
#include "ui/sessions/payload/core/PayloadSearchQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t queryLength = std::min<std::size_t>(data[0] % 16, size - 1);
  const std::string_view query(reinterpret_cast<const char*>(data + 1), queryLength);
  const std::string_view text(reinterpret_cast<const char*>(data + 1 + queryLength), size - 1 - queryLength);

  const nimbra::SessionTextMatcher matcher(query);
  const bool listed = matcher.matches(text);
  const bool highlighted = nimbra::PayloadSearchQuery(query).countMatches(text) > 0;
  if (listed != highlighted) std::abort();

  nimbra::CaptureEvent event;
  event.connectionID = "F";
  event.remoteHost = std::string(text.substr(0, 40));
  event.remotePort = 443;
  event.direction = "inbound";
  const auto session = nimbra::CaptureSession::initFromEvent(
      event, std::span<const std::uint8_t>(data + 1 + queryLength, size - 1 - queryLength));
  const auto output = nimbra::runSessionSearch({session}, query, "全部", 64, {});
  if (output.cache.size() != 1) std::abort();
  return 0;
}
