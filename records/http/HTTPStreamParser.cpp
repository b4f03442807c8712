#include "records/http/HTTPStreamParser.h"

#include <algorithm>
#include <iterator>

#include "capture_format/CaptureFileFormat.h"
#include "http_framing/HTTPBodyBoundary.h"
#include "http_framing/HTTPHeadEnd.h"
#include "http_framing/HTTPResponseStatus.h"
#include "platform/Text.h"
#include "records/http/HTTPText.h"

namespace nimbra {
namespace {

bool caseInsensitiveEqual(std::string_view a, std::string_view b) {
  if (asciiCaseInsensitiveEqual(a, b)) return true;
  const auto nonASCII = [](std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  };
  return (nonASCII(a) || nonASCII(b)) && unicodeLowercased(a) == unicodeLowercased(b);
}

// The start line and header lines of one head (its final empty line may be included), as a
// message without body; nothing when the start line fails the test. The header lines as they
// came (every line after the start line that is not empty) go to `rawHeaderLines`, for the
// framing.
std::optional<NimbraHTTPMessage> parseHead(std::string_view head, NimbraHTTPMessage::Kind kind, bool sourceWasTruncated,
                                           std::vector<std::string_view>& rawHeaderLines) {
  const auto lines = headLines(head);
  if (lines.empty()) return std::nullopt;
  NimbraHTTPMessage message;
  message.kind = kind;
  message.sourceWasTruncated = sourceWasTruncated;
  message.startLine = latin1ToUTF8(lines.front());
  if (!isHTTPStartLine(message.startLine, kind)) return std::nullopt;
  rawHeaderLines.assign(lines.begin() + 1, lines.end());
  for (const std::string_view line : rawHeaderLines) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string text = latin1ToUTF8(line);
    const auto textColon = text.find(':');
    const auto name = trimmedOfBlanks(std::string_view(text).substr(0, textColon));
    if (name.empty()) continue;
    message.headers.push_back(
        {std::string(name), std::string(trimmedOfBlanks(std::string_view(text).substr(textColon + 1)))});
  }
  return message;
}

// The piece at `index` of a start line split at single spaces, empty pieces dropped (so runs of
// spaces count as one; a tab is not a separator); empty past the last piece.
std::string_view startLinePiece(std::string_view line, std::size_t index) {
  for (std::size_t position = 0; position < line.size();) {
    const auto end = std::min(line.find(' ', position), line.size());
    if (end > position && index-- == 0) return line.substr(position, end - position);
    position = end + 1;
  }
  return {};
}

std::string_view methodOf(const NimbraHTTPMessage& request) { return startLinePiece(request.startLine, 0); }

bool isConnectRequest(const NimbraHTTPMessage& message) {
  return message.kind == NimbraHTTPMessage::Kind::request && methodOf(message) == "CONNECT";
}

// Where a request's body ends, read as its origin read it. Chunked wins over a Content-Length
// beside it: the proxy refuses such a plain request, but inside a decrypted connection it reaches
// the origin as sent. Framing nobody can end leaves the end unknown: the body runs to the end of
// the stream, never complete, as an answer's does when its framing cannot be read.
HTTPBodyBoundary requestBodyBoundary(const NimbraHTTPMessage& request, std::span<const std::string_view> headerLines) {
  const std::string_view version = startLinePiece(request.startLine, 2);
  return HTTPBodyBoundary::ofRequestAsRead(headerLines, version);
}

// One message head read from a stream, its body not yet framed.
struct MessageHead {
  NimbraHTTPMessage message;
  std::size_t bodyStart = 0;
  std::optional<int> status;  // an answer's status code, when its status line has one
};

// The head of the next message at or after `position`: line ends between messages are skipped,
// as the proxy skips them. None at the end of the stream, for a head without its empty line, and
// for a start line that fails the test.
std::optional<MessageHead> readHead(std::string_view stream, std::size_t position, NimbraHTTPMessage::Kind kind,
                                    bool sourceWasTruncated, std::vector<std::string_view>& rawHeaderLines) {
  const bool request = kind == NimbraHTTPMessage::Kind::request;
  position += leadingLineEndBytes(stream.substr(position));
  if (position >= stream.size()) return std::nullopt;
  const auto end = findHeadEnd(stream, position);
  if (!end) return std::nullopt;
  const std::string_view head = stream.substr(position, *end - position);
  auto message = parseHead(head, kind, sourceWasTruncated, rawHeaderLines);
  if (!message) return std::nullopt;
  MessageHead read{std::move(*message), *end, std::nullopt};
  if (!request) {
    std::string_view statusLine = head.substr(0, head.find('\n'));
    if (statusLine.ends_with('\r')) statusLine.remove_suffix(1);
    read.status = responseStatusCode(statusLine);
  }
  return read;
}

// Where an answer's body ends, read as the proxy reads it; an answer without a readable status
// gives nobody a way to tell, so only the end of the stream ends it.
HTTPBodyBoundary responseBodyBoundary(const MessageHead& answer, bool answersHeadRequest,
                                      std::span<const std::string_view> headerLines) {
  if (!answer.status) return HTTPBodyBoundary::toEndOfStream();
  return HTTPBodyBoundary::ofResponse(*answer.status, answersHeadRequest, headerLines);
}

// Frames the body that starts at `bodyStart` into `message`: the content as the framing gives it
// (de-chunked, content codings kept), complete once the framing found its end. Returns where the
// next message starts: past the body, or the end of the stream when it is not complete.
std::size_t readBody(std::span<const std::uint8_t> stream, std::size_t bodyStart, HTTPBodyBoundary boundary,
                     NimbraHTTPMessage& message) {
  const std::string_view rest = asText(stream.subspan(bodyStart));
  const std::size_t taken = boundary.consume(rest, [&](std::string_view piece) {
    const auto bytes = asBytes(piece);
    message.body.insert(message.body.end(), bytes.begin(), bytes.end());
  });
  message.bodyIsComplete = boundary.isComplete();
  return message.bodyIsComplete ? bodyStart + taken : stream.size();
}

// A recorded tunnel's request stream opens with the CONNECT head, cut at the request-head
// record's limit. A head longer than that has no blank line in the record, and the tunnel's
// bytes follow right after the cut: the CONNECT is taken from the cut head, so that the head of
// the first tunnelled request is not read as the rest of it.
std::optional<NimbraHTTPMessage> cutConnectHead(std::string_view stream, bool sourceWasTruncated) {
  const std::size_t start = leadingLineEndBytes(stream);
  if (start >= kRequestHeadRecordLimitBytes || stream.size() < kRequestHeadRecordLimitBytes) return std::nullopt;
  const auto recorded = stream.substr(start, kRequestHeadRecordLimitBytes - start);
  if (findHeadEnd(recorded)) return std::nullopt;
  // The cut may fall inside the line end of the last header line it kept.
  std::vector<std::string_view> headerLines;
  auto message = parseHead(recorded.substr(0, recorded.find_last_not_of("\r\n") + 1), NimbraHTTPMessage::Kind::request,
                           sourceWasTruncated, headerLines);
  if (!message || !isConnectRequest(*message)) return std::nullopt;
  message->bodyIsComplete = true;  // a CONNECT has no body
  return message;
}

std::vector<NimbraHTTPMessage> parseRequestStream(std::span<const std::uint8_t> stream, bool sourceWasTruncated,
                                                  std::stop_token stop) {
  auto connect = cutConnectHead(asText(stream), sourceWasTruncated);
  if (!connect) return parseHTTPMessages(stream, NimbraHTTPMessage::Kind::request, sourceWasTruncated, stop);
  std::vector<NimbraHTTPMessage> requests{std::move(*connect)};
  auto tunnelled = parseHTTPMessages(stream.subspan(kRequestHeadRecordLimitBytes), NimbraHTTPMessage::Kind::request,
                                     sourceWasTruncated, stop);
  if (stop.stop_requested()) return {};
  std::move(tunnelled.begin(), tunnelled.end(), std::back_inserter(requests));
  return requests;
}

}  // namespace

std::optional<std::string> firstHeaderValue(std::string_view name, const std::vector<NimbraHTTPHeader>& headers) {
  for (const auto& header : headers)
    if (caseInsensitiveEqual(header.name, name)) return header.value;
  return std::nullopt;
}

bool isHTTPStartLine(std::string_view line, NimbraHTTPMessage::Kind kind) {
  if (kind == NimbraHTTPMessage::Kind::response) return line.starts_with("HTTP/1.0 ") || line.starts_with("HTTP/1.1 ");
  const std::string_view method = startLinePiece(line, 0);
  if (method.empty() || !startLinePiece(line, 3).empty() || !isValidUTF8(method)) return false;
  for (std::size_t position = 0; position < method.size();) {
    const char32_t scalar = nextScalar(method, position);
    if (scalar != U'-' && !isUppercaseLetter(scalar)) return false;
  }
  return startLinePiece(line, 2).starts_with("HTTP/1.");
}

ChunkedBody decodeChunkedBody(std::span<const std::uint8_t> stream, std::size_t start, std::stop_token stop) {
  ChunkedBody result;
  result.end = stream.size();
  if (start >= stream.size() || stop.stop_requested()) return result;
  NimbraHTTPMessage decoded;
  const std::size_t end = readBody(stream, start, HTTPBodyBoundary::chunkedBody(), decoded);
  if (stop.stop_requested()) return result;
  result.body = std::move(decoded.body);
  result.complete = decoded.bodyIsComplete;
  result.end = end;
  return result;
}

std::vector<NimbraHTTPMessage> parseHTTPMessages(std::span<const std::uint8_t> streamBytes,
                                                 NimbraHTTPMessage::Kind kind, bool sourceWasTruncated,
                                                 std::stop_token stop) {
  const std::string_view stream = asText(streamBytes);
  const bool request = kind == NimbraHTTPMessage::Kind::request;
  std::vector<NimbraHTTPMessage> messages;
  std::vector<std::string_view> headerLines;
  std::size_t position = 0;
  while (position < stream.size()) {
    if (stop.stop_requested()) return {};
    auto read = readHead(stream, position, kind, sourceWasTruncated, headerLines);
    if (!read) return messages;
    const auto boundary =
        request ? requestBodyBoundary(read->message, headerLines) : responseBodyBoundary(*read, false, headerLines);
    position = readBody(streamBytes, read->bodyStart, boundary, read->message);
    messages.push_back(std::move(read->message));
    if (!messages.back().bodyIsComplete) return messages;
  }
  return messages;
}

std::vector<NimbraHTTPTransaction> parseHTTPTransactions(std::span<const std::uint8_t> requestStream,
                                                         std::span<const std::uint8_t> responseStream,
                                                         bool sourceWasTruncated, std::stop_token stop) {
  if (stop.stop_requested()) return {};
  auto requests = parseRequestStream(requestStream, sourceWasTruncated, stop);
  if (stop.stop_requested()) return {};

  std::vector<NimbraHTTPTransaction> transactions;
  transactions.reserve(requests.size());
  std::size_t nextRequest = 0;
  // The proxy answers a CONNECT itself and records only what passes the tunnel afterwards: a
  // CONNECT that opens the request stream has no answer among the responses, which belong to the
  // requests after it.
  if (!requests.empty() && isConnectRequest(requests.front())) transactions.push_back({std::move(requests[nextRequest++]), {}});

  const std::string_view responses = asText(responseStream);
  std::vector<std::string_view> headerLines;
  bool switchedProtocols = false;
  for (std::size_t position = 0; position < responses.size() && !switchedProtocols;) {
    if (stop.stop_requested()) return {};
    auto answer = readHead(responses, position, NimbraHTTPMessage::Kind::response, sourceWasTruncated, headerLines);
    if (!answer) break;
    if (answer->status && isInterimStatus(*answer->status)) {
      // 100 Continue, 103 Early Hints: the final answer to the same request follows. The
      // transaction pairs the request with that final answer; the raw view keeps the interim one.
      position = answer->bodyStart;
      continue;
    }
    const bool hasRequest = nextRequest < requests.size();
    const bool answersHead = hasRequest && methodOf(requests[nextRequest]) == "HEAD";
    position = readBody(responseStream, answer->bodyStart, responseBodyBoundary(*answer, answersHead, headerLines),
                        answer->message);
    // After a switch of protocols (a WebSocket, say) neither stream holds HTTP any more: the
    // exchange that switched is the last one.
    switchedProtocols = answer->status == kSwitchingProtocolsStatus;
    NimbraHTTPTransaction& transaction = transactions.emplace_back();
    if (hasRequest) transaction.request = std::move(requests[nextRequest++]);
    transaction.response = std::move(answer->message);
    if (!transaction.response->bodyIsComplete) break;
  }
  if (stop.stop_requested()) return {};
  if (!switchedProtocols)
    for (; nextRequest < requests.size(); ++nextRequest) transactions.push_back({std::move(requests[nextRequest]), {}});
  return transactions;
}

}  // namespace nimbra
