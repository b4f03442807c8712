// Request heads come straight from any local program: parsing must never crash, read out of
// bounds or disagree with itself, whatever the bytes. What follows a plain-HTTP head (more
// requests from the client, or another protocol after an upgrade) and what an origin answers are
// read as they pass: however the reads cut them, the outcome is the same.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/HostPattern.h"
#include "engine/PlainHTTPExchanges.h"
#include "engine/ProxyRequestHead.h"
#include "platform/Utf8.h"

namespace {

struct Followed {
  std::string forwarded;
  bool movedOn = false;
  bool answered = false;
  bool owesAnswer = false;
  bool switched = false;
  bool refused = false;
};

// Client bytes and origin bytes fed in pieces of `piece` bytes, then the client bytes once more
// (what it sends after the answers, or after a switch of protocols).
Followed follow(const nimbra::LocalProxyTarget& first, std::string_view fromClient, std::string_view fromOrigin,
                std::size_t piece) {
  nimbra::PlainHTTPExchanges exchanges(first);
  Followed result;
  for (std::size_t at = 0; at < fromClient.size(); at += piece) exchanges.fromClient(fromClient.substr(at, piece), result.forwarded);
  for (std::size_t at = 0; at < fromOrigin.size(); at += piece) exchanges.fromOrigin(fromOrigin.substr(at, piece));
  // The connection reads the client no further while an upgrade waits for its answer.
  if (!exchanges.waitsForUpgradeAnswer()) {
    exchanges.fromClient({}, result.forwarded);
    for (std::size_t at = 0; at < fromClient.size(); at += piece) exchanges.fromClient(fromClient.substr(at, piece), result.forwarded);
  }
  result.movedOn = exchanges.clientMovedOn();
  result.answered = exchanges.allAnswered();
  result.owesAnswer = exchanges.owesAnswer();
  result.switched = exchanges.switchedProtocols();
  result.refused = exchanges.refusedRequest();
  // Only a client that moved on can have sent what is refused.
  if (result.refused && !result.movedOn) std::abort();
  // Once switched, the client's bytes go on exactly as they came, and no answer is owed.
  if (result.switched && (result.movedOn || result.answered || result.owesAnswer)) std::abort();
  return result;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// The header lines of a head (after its request line), without their line ends.
std::vector<std::string_view> fieldLines(std::string_view head) {
  auto lines = nimbra::headLines(head);
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

// True when every line of `head` ends in CR LF and nothing else in it is a control character but
// a tab.
bool hasOnlyCRLFLineEnds(std::string_view head) {
  for (std::size_t i = 0; i < head.size(); ++i) {
    const auto c = static_cast<unsigned char>(head[i]);
    if ((c >= 0x20 && c != 0x7F) || c == '\t') continue;
    if (c == '\r' && i + 1 < head.size() && head[i + 1] == '\n') {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view buffer(reinterpret_cast<const char*>(data), size);
  const std::size_t start = nimbra::leadingLineEndBytes(buffer);
  const auto end = nimbra::findHeadEnd(buffer, start);
  const auto target = nimbra::parseRequestHead(buffer);
  if (target) {
    if (!end || target->headLength != *end) std::abort();
    const std::string_view clientHead = buffer.substr(start, *end - start);
    // Whatever line ends the client used, no control character but tabs and line ends, and a
    // request line and a host the proxy reads as text.
    if (!nimbra::hasOnlyLineEndControlCharacters(clientHead)) std::abort();
    if (!nimbra::isValidUTF8(nimbra::headLines(clientHead).front()) || !nimbra::isValidUTF8(target->host)) std::abort();
    const std::string_view rest = buffer.substr(*end);
    if (target->bytesAfterHead != rest) std::abort();
    // No host the resolver would read differently from the record and the rules.
    for (const char c : target->host) {
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) std::abort();
    }
    if (target->isConnect) {
      if (!target->initialPayload.empty()) std::abort();
    } else {
      // One head, with no line end in it but CR LF: nothing the origin could split differently.
      const std::string_view head = target->initialPayload;
      if (!head.ends_with("\r\n\r\n") || head.find("\r\n\r\n") != head.size() - 4) std::abort();
      if (!hasOnlyCRLFLineEnds(head)) std::abort();
      if (nimbra::findHeadEnd(head) != head.size()) std::abort();
      // Only an http:// target or one of the origin's own forms goes anywhere, always in origin form.
      std::string_view requestLine = head.substr(0, head.find("\r\n"));
      for (int piece = 0; piece < 2; ++piece) {
        requestLine.remove_prefix(std::min(requestLine.find_first_not_of(' '), requestLine.size()));
        if (piece == 0) requestLine.remove_prefix(std::min(requestLine.find(' '), requestLine.size()));
      }
      if (!requestLine.starts_with('/') && !requestLine.starts_with("* ") && requestLine != "*") std::abort();
      // The client's lines go on as they came, with none added, and none of the proxy's own.
      const auto forwardedLines = fieldLines(head);
      const auto clientLines = fieldLines(clientHead);
      if (forwardedLines.size() > clientLines.size()) std::abort();
      for (const auto line : forwardedLines) {
        if (startsWithNoCase(line, "proxy-connection:") || startsWithNoCase(line, "proxy-authorization:")) std::abort();
        if (std::find(clientLines.begin(), clientLines.end(), line) == clientLines.end()) std::abort();
      }
      // The rules see a host alike in any case and with or without one trailing dot.
      const std::string canonical = nimbra::canonicalHost(target->host);
      std::string upper = target->host;
      for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (nimbra::canonicalHost(upper) != canonical) std::abort();
      if (!target->host.ends_with('.') && target->host.find_first_of("[]") == std::string::npos &&
          nimbra::canonicalHost(target->host + ".") != canonical) {
        std::abort();
      }
      // The rest, taken as later requests and as answers, in one piece and byte by byte.
      const Followed whole = follow(*target, rest, rest, rest.size() + 1);
      const Followed bytewise = follow(*target, rest, rest, 1);
      if (whole.forwarded != bytewise.forwarded || whole.movedOn != bytewise.movedOn ||
          whole.answered != bytewise.answered || whole.owesAnswer != bytewise.owesAnswer ||
          whole.switched != bytewise.switched || whole.refused != bytewise.refused) {
        std::abort();
      }
    }
  }
  // Resuming the search anywhere never finds an end before the first one.
  if (size > 0) {
    const std::size_t from = data[0] % size;
    const auto resumed = nimbra::findHeadEnd(buffer, std::max(start, from));
    if (resumed && end && *resumed < *end) std::abort();
  }
  (void)nimbra::parseHostPort(buffer, 80);
  return 0;
}
