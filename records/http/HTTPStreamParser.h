#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "records/http/NimbraHTTPHeader.h"
#include "records/http/NimbraHTTPMessage.h"
#include "records/http/NimbraHTTPTransaction.h"

namespace nimbra {

// Rebuilds HTTP/1.x transactions from the two recorded byte streams of a connection, as they
// happened: each request with its final answer, framed the way the proxy framed them as they
// passed (http_framing/). An answer to HEAD, 1xx, 204 and 304 have no body whatever their header
// says. Interim answers (100 Continue, 103 Early Hints) are not transactions of their own: they
// belong to the request whose final answer follows them, and the session's raw view keeps their
// bytes. After a 101 the connection carries another protocol (a WebSocket, say), so the exchange
// that switched is the last transaction. Never fails: whatever cannot be parsed ends that
// stream's list of messages. A stop request at any checkpoint gives an empty result.
//
// A CONNECT that opens the request stream is the recorded head of a tunnel: the proxy answered it
// itself and that answer is not recorded, so it stands alone and the responses pair with the
// requests that came through the tunnel after it. Its head, when longer than the request-head
// record keeps, is taken from the cut record and the tunnel's requests from right after the cut.
std::vector<NimbraHTTPTransaction> parseHTTPTransactions(std::span<const std::uint8_t> requestStream,
                                                         std::span<const std::uint8_t> responseStream,
                                                         bool sourceWasTruncated, std::stop_token stop = {});

// The messages of one stream, each framed on its own: the answers of a response stream as answers
// to requests other than HEAD, interim answers among them.
std::vector<NimbraHTTPMessage> parseHTTPMessages(std::span<const std::uint8_t> stream, NimbraHTTPMessage::Kind kind,
                                                 bool sourceWasTruncated, std::stop_token stop = {});

bool isHTTPStartLine(std::string_view line, NimbraHTTPMessage::Kind kind);

struct ChunkedBody {
  std::vector<std::uint8_t> body;
  bool complete = false;
  std::size_t end = 0;  // offset just past what was consumed
};
// The chunked body that starts at `start`, read by the proxy's framing; when it is not complete,
// what was decoded so far and an end at the end of the stream.
ChunkedBody decodeChunkedBody(std::span<const std::uint8_t> stream, std::size_t start, std::stop_token stop = {});

std::optional<std::string> firstHeaderValue(std::string_view name, const std::vector<NimbraHTTPHeader>& headers);

}  // namespace nimbra
