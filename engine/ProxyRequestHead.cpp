#include "engine/ProxyRequestHead.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Text.h"
#include "platform/Utf8.h"

namespace nimbra {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::uint32_t kHighestPort = 65535;

// Header lines meant for the proxy alone: its connection management and the client's credentials
// for it. Every other line, Connection and Keep-Alive included, is the origin's.
constexpr std::array<std::string_view, 2> kDroppedHeaderNames = {"proxy-connection", "proxy-authorization"};

// "HTTP/" followed by one digit, a dot and one digit.
bool isHTTPVersion(std::string_view text) {
  return text.size() == 8 && text.substr(0, 5) == "HTTP/" && text[5] >= '0' && text[5] <= '9' && text[6] == '.' &&
         text[7] >= '0' && text[7] <= '9';
}

// A host the resolver and the capture rules can both take as it stands: no white space and no
// control character, NUL included (the resolver would stop reading at a NUL while the rules and
// the record saw the whole text).
bool isUsableHostText(std::string_view host) {
  return std::none_of(host.begin(), host.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
}

std::vector<std::string_view> splitOnSpaces(std::string_view line) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) pieces.push_back(line.substr(start, i - start));
  }
  return pieces;
}

bool isAllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal number of at most `highest`; none for empty text, other characters or overflow.
std::optional<std::uint32_t> decimalUpTo(std::string_view text, std::uint32_t highest) {
  if (!isAllDigits(text)) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > highest) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string_view trimmed(std::string_view text, std::string_view characters) {
  const auto first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(characters);
  return text.substr(first, last - first + 1);
}

bool isHexDigit(char c) { return asciiHexDigitValue(c) >= 0; }

// Characters a URL may hold as written: printable ASCII except those RFC 3986 never allows, and
// every "%" starting a two-digit escape.
bool isWellFormedURLText(std::string_view text) {
  constexpr std::string_view kNeverAllowed = "\"<>\\^`{|}";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c >= 0x7F || kNeverAllowed.find(static_cast<char>(c)) != std::string_view::npos) return false;
    if (c == '%' && (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))) return false;
  }
  return true;
}

struct AbsoluteTarget {
  std::string host;
  std::uint16_t port = kDefaultHTTPPort;
  std::string originForm;
};

// "http://[user@]host[:port][/path][?query][#fragment]". The port must lie in 1–65535: a
// request for port 0 or 70000 names no target.
std::optional<AbsoluteTarget> parseAbsoluteHTTPTarget(std::string_view target) {
  constexpr std::string_view kScheme = "http://";
  if (!asciiCaseInsensitiveStartsWith(target, kScheme) || !isWellFormedURLText(target)) return std::nullopt;
  std::string_view rest = target.substr(kScheme.size());
  const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view afterAuthority = rest.substr(authorityEnd);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);

  AbsoluteTarget result;
  std::string_view portText;
  bool hasPort = false;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    result.host = std::string(authority.substr(1, close - 1));
    const std::string_view tail = authority.substr(close + 1);
    if (!tail.empty()) {
      if (tail.front() != ':') return std::nullopt;
      hasPort = true;
      portText = tail.substr(1);
    }
  } else {
    const auto colon = authority.rfind(':');
    result.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      hasPort = true;
      portText = authority.substr(colon + 1);
    }
  }
  if (result.host.empty() || result.host.find_first_of("[]") != std::string::npos) return std::nullopt;
  if (hasPort && !portText.empty()) {
    const auto port = decimalUpTo(portText, kHighestPort);
    if (!port || *port == 0) return std::nullopt;
    result.port = static_cast<std::uint16_t>(*port);
  }

  const std::size_t fragment = std::min(afterAuthority.find('#'), afterAuthority.size());
  afterAuthority = afterAuthority.substr(0, fragment);
  const std::size_t question = std::min(afterAuthority.find('?'), afterAuthority.size());
  const std::string_view path = afterAuthority.substr(0, question);
  result.originForm = path.empty() ? std::string("/") : std::string(path);
  result.originForm += afterAuthority.substr(question);  // "?query", also an empty query
  return result;
}

// A character of a field name (RFC 9110's token).
bool isTokenCharacter(char c) {
  constexpr std::string_view kTokenSymbols = "!#$%&'*+-.^_`|~";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kTokenSymbols.find(c) != std::string_view::npos;
}

// True when every header line (those after the request line) is a field line that every program
// reads alike: a name of token characters right before its colon, or the folded continuation of
// the field line before it. Programs differ over the rest: one takes "Transfer-Encoding : chunked"
// for the framing field, another for a field of another name; one takes a white-space line right
// after the request line for a field of its own, another skips it or folds it into the request
// line. A request the proxy and its origin could read differently, framing and all, is refused
// (as RFC 9112 asks of a server).
bool hasOnlyWellFormedFieldLines(const std::vector<std::string_view>& lines) {
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.front() == ' ' || line.front() == '\t') {
      if (i == 1) return false;  // a continuation of no field
      continue;
    }
    const auto colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), isTokenCharacter)) return false;
  }
  return true;
}

bool isDroppedHeaderLine(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string name = asciiLowercased(trimmed(line.substr(0, colon), " \t"));
  return std::find(kDroppedHeaderNames.begin(), kDroppedHeaderNames.end(), name) != kDroppedHeaderNames.end();
}

// The header lines after the request line, each with CR LF, without the lines meant for the proxy
// (and their folded continuation lines), then the blank line.
void appendForwardedHeaderLines(std::string& head, const std::vector<std::string_view>& lines) {
  bool droppingContinuation = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const bool isContinuation = line.front() == ' ' || line.front() == '\t';
    if (isContinuation ? droppingContinuation : isDroppedHeaderLine(line)) {
      droppingContinuation = true;
      continue;
    }
    droppingContinuation = false;
    head += line;
    head += "\r\n";
  }
  head += "\r\n";
}

// A request that offers to switch protocols (WebSocket, h2c): the origin may answer 101, after
// which the connection carries the new protocol.
bool asksToUpgrade(const std::vector<std::string_view>& lines) {
  return std::any_of(lines.begin() + 1, lines.end(), [](std::string_view line) {
    const auto colon = line.find(':');
    return colon != std::string_view::npos && asciiCaseInsensitiveEqual(line.substr(0, colon), "upgrade") &&
           !trimmed(line.substr(colon + 1), " \t").empty();
  });
}

// A target the origin reads as one of its own: a path, or "*" for OPTIONS. Any other form, an
// absolute target of another scheme above all ("https://bank.example/login"), would reach the
// origin in clear text although the client asked for something else.
bool isOriginFormTarget(std::string_view method, std::string_view requestTarget) {
  return requestTarget.starts_with('/') || (requestTarget == "*" && method == "OPTIONS");
}

}  // namespace

bool hasOnlyLineEndControlCharacters(std::string_view head) {
  for (std::size_t i = 0; i < head.size(); ++i) {
    const auto c = static_cast<unsigned char>(head[i]);
    if (c >= 0x20 && c != 0x7F) continue;
    if (c == '\t' || c == '\n') continue;
    if (c == '\r' && i + 1 < head.size() && head[i + 1] == '\n') continue;
    return false;
  }
  return true;
}

std::optional<std::pair<std::string, std::uint16_t>> parseHostPort(std::string_view text, std::uint16_t defaultPort) {
  const std::string_view s = trimmed(text, " \t\r\n\v\f");
  if (s.empty()) return std::nullopt;
  // Nothing listens on port 0: a target naming it is no target, as in the absolute form.
  auto withPort = [](std::string_view host, std::uint32_t port) -> std::optional<std::pair<std::string, std::uint16_t>> {
    if (port == 0 || !isUsableHostText(host)) return std::nullopt;
    return std::make_pair(std::string(host), static_cast<std::uint16_t>(port));
  };
  if (s.front() == '[') {
    const auto close = s.find(']');
    if (close != std::string_view::npos) {
      std::uint32_t port = defaultPort;
      const std::string_view tail = s.substr(close + 1);
      if (tail.size() > 1 && tail.front() == ':') {
        if (const auto number = decimalUpTo(tail.substr(1), kHighestPort)) port = *number;
      }
      return withPort(s.substr(1, close - 1), port);
    }
  }
  // An IPv6 address names its port only inside brackets: split at its last colon, "::1" would
  // become host ":" at port 1.
  if (std::count(s.begin(), s.end(), ':') > 1) return std::nullopt;
  if (const auto colon = s.rfind(':'); colon != std::string_view::npos) {
    if (const auto number = decimalUpTo(s.substr(colon + 1), kHighestPort)) return withPort(s.substr(0, colon), *number);
  }
  return withPort(s, defaultPort);
}

std::optional<LocalProxyTarget> parseRequestHead(std::string_view buffer) {
  const std::size_t headStart = leadingLineEndBytes(buffer);
  const auto headEnd = findHeadEnd(buffer, headStart);
  if (!headEnd) return std::nullopt;
  const std::string_view head = buffer.substr(headStart, *headEnd - headStart);
  if (!hasOnlyLineEndControlCharacters(head)) return std::nullopt;
  const auto lines = headLines(head);
  if (lines.empty() || !isValidUTF8(lines.front()) || !hasOnlyWellFormedFieldLines(lines)) return std::nullopt;
  const auto requestLine = splitOnSpaces(lines.front());
  if (requestLine.size() < 2) return std::nullopt;
  const std::string method = asciiUppercased(requestLine[0]);
  const std::string_view requestTarget = requestLine[1];
  const std::string_view version = requestLine.size() > 2 ? requestLine[2] : std::string_view();

  LocalProxyTarget target;
  target.headLength = *headEnd;
  target.bytesAfterHead = std::string(buffer.substr(*headEnd));
  if (method == "CONNECT") {
    auto hostPort = parseHostPort(requestTarget, kDefaultConnectPort);
    if (!hostPort) return std::nullopt;
    target.host = std::move(hostPort->first);
    target.port = hostPort->second;
    target.isConnect = true;
    target.method = method;
    return target;
  }

  // The proxy has to know where each request ends, to tell the next one from its body.
  const auto body = HTTPBodyBoundary::ofRequest(std::span(lines).subspan(1), version);
  if (!body) return std::nullopt;
  target.requestBody = *body;

  if (asciiCaseInsensitiveStartsWith(requestTarget, "http://")) {
    auto absolute = parseAbsoluteHTTPTarget(requestTarget);
    // The client's version goes with the request: the answer is relayed as the origin sends it,
    // so the origin must know what the client understands (no chunked answer to HTTP/1.0), and
    // an HTTP/1.0 request needs no Host line where an HTTP/1.1 one does.
    if (!absolute || !isHTTPVersion(version)) return std::nullopt;
    std::string forwarded;
    forwarded.reserve(head.size());
    forwarded += method;
    forwarded += ' ';
    forwarded += absolute->originForm;
    forwarded += ' ';
    forwarded += version;
    forwarded += kLineEnd;
    appendForwardedHeaderLines(forwarded, lines);
    target.host = std::move(absolute->host);
    target.port = absolute->port;
    target.method = method;
    target.initialPayload = std::move(forwarded);
    target.asksToUpgrade = asksToUpgrade(lines);
    return target;
  }
  if (!isOriginFormTarget(method, requestTarget)) return std::nullopt;

  // Origin form: the first line starting with "host:" names the target (the request line counts,
  // as a client writing its Host first is as plausible as any).
  const auto hostLine = std::find_if(lines.begin(), lines.end(),
                                     [](std::string_view line) { return asciiCaseInsensitiveStartsWith(line, "host:"); });
  if (hostLine == lines.end()) return std::nullopt;
  const std::string_view hostValue = trimmed(hostLine->substr(5), " \t");
  if (!isValidUTF8(hostValue)) return std::nullopt;
  auto hostPort = parseHostPort(hostValue, kDefaultHTTPPort);
  if (!hostPort) return std::nullopt;
  std::string forwarded;
  forwarded.reserve(head.size());
  forwarded += lines.front();
  forwarded += kLineEnd;
  appendForwardedHeaderLines(forwarded, lines);
  target.host = std::move(hostPort->first);
  target.port = hostPort->second;
  target.method = std::string(requestLine[0]);  // forwarded as written
  target.initialPayload = std::move(forwarded);
  target.asksToUpgrade = asksToUpgrade(lines);
  return target;
}

bool isProxyLoopTarget(std::string_view host, std::uint16_t port, std::uint16_t proxyPort) {
  if (port != proxyPort) return false;
  const std::string h = asciiLowercased(host);
  return h == "127.0.0.1" || h == "localhost" || h == "::1";
}

std::string makeErrorResponse(int code, std::string_view message) {
  const std::string body = std::to_string(code) + " " + std::string(message);
  std::string response = "HTTP/1.1 " + body + "\r\n";
  response += "Content-Type: text/plain\r\n";
  response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  response += "Connection: close\r\n\r\n";
  response += body;
  return response;
}

}  // namespace nimbra
