#include "records/http/HTTPStreamParser.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>

#include "capture_format/CaptureFileFormat.h"
#include "platform/Text.h"
#include "records/http/HTTPText.h"

namespace nimbra {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

// Splits at single spaces, dropping empty pieces (a tab is not a separator).
std::vector<std::string_view> splitAtSpaces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t position = 0;
  while (position < text.size()) {
    const auto end = std::min(text.find(' ', position), text.size());
    if (end > position) pieces.push_back(text.substr(position, end - position));
    position = end + 1;
  }
  return pieces;
}

// A decimal integer with an optional sign, within the signed 64-bit range.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
  }
  const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > limit + 1) return std::nullopt;
    return magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > limit) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// A chunk size: hexadecimal digits with an optional "+", within the signed 64-bit range.
std::optional<std::int64_t> parseChunkSize(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    if (value > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - digit) / 16) return std::nullopt;
    value = value * 16 + digit;
  }
  return static_cast<std::int64_t>(value);
}

bool caseInsensitiveEqual(std::string_view a, std::string_view b) {
  if (asciiCaseInsensitiveEqual(a, b)) return true;
  const auto nonASCII = [](std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  };
  return (nonASCII(a) || nonASCII(b)) && unicodeLowercased(a) == unicodeLowercased(b);
}

// The start line and header lines of one head (the blank line not included), as a message
// without body; nothing when the start line fails the test.
std::optional<NimbraHTTPMessage> parseHead(std::string_view head, NimbraHTTPMessage::Kind kind,
                                           bool sourceWasTruncated) {
  std::size_t lineStart = 0;
  auto nextLine = [&]() -> std::optional<std::string_view> {
    if (lineStart > head.size()) return std::nullopt;
    const auto end = std::min(head.find(kLineEnd, lineStart), head.size());
    const auto line = head.substr(lineStart, end - lineStart);
    lineStart = end + kLineEnd.size();
    return line;
  };
  NimbraHTTPMessage message;
  message.kind = kind;
  message.sourceWasTruncated = sourceWasTruncated;
  message.startLine = latin1ToUTF8(*nextLine());
  if (!isHTTPStartLine(message.startLine, kind)) return std::nullopt;
  while (const auto line = nextLine()) {
    const auto colon = line->find(':');
    if (colon == std::string_view::npos) continue;
    const std::string text = latin1ToUTF8(*line);
    const auto textColon = text.find(':');
    const auto name = trimmedOfBlanks(std::string_view(text).substr(0, textColon));
    if (name.empty()) continue;
    message.headers.push_back(
        {std::string(name), std::string(trimmedOfBlanks(std::string_view(text).substr(textColon + 1)))});
  }
  return message;
}

bool isConnectRequest(const NimbraHTTPMessage& message) {
  if (message.kind != NimbraHTTPMessage::Kind::request) return false;
  const auto pieces = splitAtSpaces(message.startLine);
  return !pieces.empty() && pieces.front() == "CONNECT";
}

// A recorded tunnel's request stream opens with the CONNECT head, cut at the request-head
// record's limit. A head longer than that has no blank line in the record, and the tunnel's
// bytes follow right after the cut: the CONNECT is taken from the cut head, so that the head of
// the first tunnelled request is not read as the rest of it.
std::optional<NimbraHTTPMessage> cutConnectHead(std::string_view stream, bool sourceWasTruncated) {
  std::size_t start = 0;
  while (stream.size() - start >= 2 && stream.substr(start, 2) == kLineEnd) start += 2;
  if (start >= kRequestHeadRecordLimitBytes || stream.size() < kRequestHeadRecordLimitBytes) return std::nullopt;
  const auto recorded = stream.substr(start, kRequestHeadRecordLimitBytes - start);
  if (recorded.find(kHeadEnd) != std::string_view::npos) return std::nullopt;
  // The cut may fall inside the line end of the last header line it kept.
  auto message = parseHead(recorded.substr(0, recorded.find_last_not_of("\r\n") + 1), NimbraHTTPMessage::Kind::request,
                           sourceWasTruncated);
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
  const auto pieces = splitAtSpaces(line);
  if (pieces.size() != 3 || pieces[0].empty() || !isValidUTF8(pieces[0])) return false;
  for (std::size_t position = 0; position < pieces[0].size();) {
    const char32_t scalar = nextScalar(pieces[0], position);
    if (scalar != U'-' && !isUppercaseLetter(scalar)) return false;
  }
  return pieces[2].starts_with("HTTP/1.");
}

bool responseStatusHasNoBody(std::string_view startLine) {
  const auto pieces = splitAtSpaces(startLine);
  if (pieces.size() < 2) return false;
  const auto code = parseDecimal(pieces[1]);
  if (!code) return false;
  return *code == 204 || *code == 304 || (*code >= 100 && *code <= 199);
}

ChunkedBody decodeChunkedBody(std::span<const std::uint8_t> streamBytes, std::size_t start, std::stop_token stop) {
  const std::string_view stream = asText(streamBytes);
  ChunkedBody result;
  const auto give = [&](bool complete, std::size_t end) {
    result.complete = complete;
    result.end = end;
    return std::move(result);
  };
  std::size_t position = start;
  while (true) {
    if (position >= stream.size()) return give(false, stream.size());
    if (stop.stop_requested()) {
      result.body.clear();
      return give(false, stream.size());
    }
    const auto lineEnd = stream.find(kLineEnd, position);
    if (lineEnd == std::string_view::npos) return give(false, stream.size());
    std::string_view sizeLine = stream.substr(position, lineEnd - position);
    if (std::any_of(sizeLine.begin(), sizeLine.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      return give(false, stream.size());
    while (!sizeLine.empty() && sizeLine.front() == ';') sizeLine.remove_prefix(1);
    sizeLine = sizeLine.substr(0, sizeLine.find(';'));
    const auto size = parseChunkSize(trimmedOfBlanks(sizeLine));
    if (!size) return give(false, stream.size());
    const std::size_t dataStart = lineEnd + kLineEnd.size();
    if (*size == 0) {
      if (stream.substr(dataStart, 2) == kLineEnd) return give(true, dataStart + 2);
      // Trailer fields are consumed but not kept.
      const auto trailerEnd = stream.find(kHeadEnd, dataStart);
      if (trailerEnd == std::string_view::npos) return give(false, stream.size());
      return give(true, trailerEnd + kHeadEnd.size());
    }
    const std::size_t remaining = stream.size() - dataStart;
    if (static_cast<std::uint64_t>(*size) > remaining) {
      result.body.insert(result.body.end(), streamBytes.begin() + dataStart, streamBytes.end());
      return give(false, stream.size());
    }
    const auto chunkSize = static_cast<std::size_t>(*size);
    result.body.insert(result.body.end(), streamBytes.begin() + dataStart, streamBytes.begin() + dataStart + chunkSize);
    const std::size_t after = dataStart + chunkSize;
    if (stream.substr(after, 2) != kLineEnd) return give(false, stream.size());
    position = after + 2;
  }
}

std::vector<NimbraHTTPMessage> parseHTTPMessages(std::span<const std::uint8_t> streamBytes,
                                                 NimbraHTTPMessage::Kind kind, bool sourceWasTruncated,
                                                 std::stop_token stop) {
  const std::string_view stream = asText(streamBytes);
  std::vector<NimbraHTTPMessage> messages;
  std::size_t position = 0;
  while (position < stream.size()) {
    if (stop.stop_requested()) return {};
    while (stream.size() - position >= 2 && stream.substr(position, 2) == kLineEnd) position += 2;
    if (position >= stream.size()) return messages;
    const std::size_t headStart = position;
    const auto headEnd = stream.find(kHeadEnd, position);
    if (headEnd == std::string_view::npos) return messages;

    auto parsedHead = parseHead(stream.substr(position, headEnd - position), kind, sourceWasTruncated);
    if (!parsedHead) return messages;
    NimbraHTTPMessage& message = *parsedHead;

    const std::size_t bodyStart = headEnd + kHeadEnd.size();
    const auto transferEncoding = firstHeaderValue("Transfer-Encoding", message.headers);
    const auto contentLength = [&]() -> std::optional<std::int64_t> {
      const auto value = firstHeaderValue("Content-Length", message.headers);
      return value ? parseDecimal(trimmedOfBlanks(*value)) : std::nullopt;
    }();
    if (transferEncoding && unicodeLowercased(*transferEncoding).find("chunked") != std::string::npos) {
      auto chunked = decodeChunkedBody(streamBytes, bodyStart, stop);
      message.body = std::move(chunked.body);
      message.bodyIsComplete = chunked.complete;
      position = chunked.end;
    } else if (contentLength) {
      const std::size_t available = stream.size() - bodyStart;
      std::size_t taken = 0;
      if (*contentLength >= 0) taken = static_cast<std::size_t>(std::min<std::uint64_t>(*contentLength, available));
      message.body.assign(streamBytes.begin() + bodyStart, streamBytes.begin() + bodyStart + taken);
      message.bodyIsComplete = *contentLength >= 0 && static_cast<std::uint64_t>(*contentLength) == taken;
      position = bodyStart + taken;
    } else if (kind == NimbraHTTPMessage::Kind::request || responseStatusHasNoBody(message.startLine)) {
      message.bodyIsComplete = true;
      position = bodyStart;
    } else {
      // Without a length the body runs to the end of the stream, and nobody can say it ended.
      message.body.assign(streamBytes.begin() + bodyStart, streamBytes.end());
      message.bodyIsComplete = false;
      position = stream.size();
    }
    const bool keepGoing = message.bodyIsComplete && position > headStart;
    messages.push_back(std::move(message));
    if (!keepGoing) return messages;
  }
  return messages;
}

std::vector<NimbraHTTPTransaction> parseHTTPTransactions(std::span<const std::uint8_t> requestStream,
                                                         std::span<const std::uint8_t> responseStream,
                                                         bool sourceWasTruncated, std::stop_token stop) {
  if (stop.stop_requested()) return {};
  auto requests = parseRequestStream(requestStream, sourceWasTruncated, stop);
  if (stop.stop_requested()) return {};
  auto responses = parseHTTPMessages(responseStream, NimbraHTTPMessage::Kind::response, sourceWasTruncated, stop);
  if (stop.stop_requested()) return {};
  // The proxy answers a CONNECT itself and records only what passes the tunnel afterwards: a
  // CONNECT that opens the request stream has no answer among the responses, which belong to the
  // requests after it.
  const std::size_t unanswered = !requests.empty() && isConnectRequest(requests.front()) ? 1 : 0;
  const std::size_t count = std::max(requests.size(), responses.size() + unanswered);
  std::vector<NimbraHTTPTransaction> transactions(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i < requests.size()) transactions[i].request = std::move(requests[i]);
    if (i >= unanswered && i - unanswered < responses.size()) transactions[i].response = std::move(responses[i - unanswered]);
  }
  return transactions;
}

}  // namespace nimbra
