#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/http/NimbraHTTPTransaction.h"

namespace nimbra {

// The four facts the transaction navigator shows of one transaction. Start lines are split at
// single spaces, empty pieces dropped.
struct TransactionSummary {
  // The request's method; "HTTP" without a request or a start line.
  std::string method;
  // The request's target (a line of one piece is its own target); without a request the
  // localized "等待请求数据".
  std::string target;
  // The second piece of the response's status line; none without a response or such a piece.
  std::optional<std::string> statusCode;
  // UTF-8 bytes of each present message's head text plus its body.
  std::int64_t byteCount = 0;

  static TransactionSummary of(const NimbraHTTPTransaction& transaction);
};

}  // namespace nimbra
