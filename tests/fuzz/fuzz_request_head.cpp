// Request heads come straight from any local program: parsing must never crash, read out of
// bounds or disagree with itself, whatever the bytes. What follows a plain-HTTP head (more
// requests from the client) and what an origin answers are read as they pass: however the reads
// cut them, the outcome is the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/PlainHTTPExchanges.h"
#include "engine/ProxyRequestHead.h"

namespace {

struct Followed {
  std::string forwarded;
  bool movedOn = false;
  bool answered = false;
};

// Client bytes and origin bytes fed in pieces of `piece` bytes.
Followed follow(const nimbra::LocalProxyTarget& first, std::string_view fromClient, std::string_view fromOrigin,
                std::size_t piece) {
  nimbra::PlainHTTPExchanges exchanges(first);
  Followed result;
  for (std::size_t at = 0; at < fromClient.size(); at += piece) exchanges.fromClient(fromClient.substr(at, piece), result.forwarded);
  for (std::size_t at = 0; at < fromOrigin.size(); at += piece) exchanges.fromOrigin(fromOrigin.substr(at, piece));
  result.movedOn = exchanges.clientMovedOn();
  result.answered = exchanges.allAnswered();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view buffer(reinterpret_cast<const char*>(data), size);
  const auto end = nimbra::findRequestHeadEnd(buffer);
  const auto target = nimbra::parseRequestHead(buffer);
  if (target) {
    if (!end || target->headLength != *end) std::abort();
    const std::string_view rest = buffer.substr(*end);
    if (target->bytesAfterHead != rest) std::abort();
    // No host the resolver would read differently from the record and the rules.
    for (const char c : target->host) {
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) std::abort();
    }
    if (target->isConnect) {
      if (!target->initialPayload.empty()) std::abort();
    } else {
      // One head, ending with the one connection line the proxy adds, and no line end in it but
      // CR LF: nothing the origin could split differently.
      const std::string_view head = target->initialPayload;
      if (!head.ends_with("\r\nConnection: close\r\n\r\n") || head.find("\r\n\r\n") != head.size() - 4) std::abort();
      if (!nimbra::hasOnlyCRLFLineBreaks(head)) std::abort();
      // The rest, taken as later requests and as answers, in one piece and byte by byte.
      const Followed whole = follow(*target, rest, rest, rest.size() + 1);
      const Followed bytewise = follow(*target, rest, rest, 1);
      if (whole.forwarded != bytewise.forwarded || whole.movedOn != bytewise.movedOn ||
          whole.answered != bytewise.answered) {
        std::abort();
      }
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
