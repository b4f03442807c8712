#include "ui/sessions/TransactionSummary.h"

#include <string_view>
#include <vector>

#include "localization/Localization.h"

namespace nimbra {

namespace {

constexpr std::string_view kMethodWithoutRequest = "HTTP";

// At most three pieces: the third keeps the rest of the line, further spaces included.
std::vector<std::string_view> startLinePieces(std::string_view line) {
  std::vector<std::string_view> pieces;
  std::size_t position = 0;
  while (position < line.size()) {
    while (position < line.size() && line[position] == ' ') ++position;
    if (position == line.size()) break;
    if (pieces.size() == 2) {
      pieces.push_back(line.substr(position));
      break;
    }
    const std::size_t end = std::min(line.find(' ', position), line.size());
    pieces.push_back(line.substr(position, end - position));
    position = end;
  }
  return pieces;
}

std::int64_t messageByteCount(const std::optional<NimbraHTTPMessage>& message) {
  if (!message) return 0;
  return static_cast<std::int64_t>(message->headTextSize() + message->body.size());
}

}  // namespace

TransactionSummary TransactionSummary::of(const NimbraHTTPTransaction& transaction) {
  TransactionSummary summary;
  if (transaction.request) {
    const auto pieces = startLinePieces(transaction.request->startLine);
    summary.method = pieces.empty() ? std::string(kMethodWithoutRequest) : std::string(pieces[0]);
    summary.target = pieces.size() >= 2 ? std::string(pieces[1]) : transaction.request->startLine;
  } else {
    summary.method = std::string(kMethodWithoutRequest);
    summary.target = localized("等待请求数据");
  }
  if (transaction.response) {
    const auto pieces = startLinePieces(transaction.response->startLine);
    if (pieces.size() >= 2) summary.statusCode = std::string(pieces[1]);
  }
  summary.byteCount = messageByteCount(transaction.request) + messageByteCount(transaction.response);
  return summary;
}

}  // namespace nimbra
