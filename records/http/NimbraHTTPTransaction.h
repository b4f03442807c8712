#pragma once

#include <optional>

#include "records/http/NimbraHTTPMessage.h"

namespace nimbra {

// A request of a session paired with its final answer; either may be absent when one stream
// holds fewer messages (a request whose answer was never recorded, an answer whose request was
// cut off).
struct NimbraHTTPTransaction {
  std::optional<NimbraHTTPMessage> request;
  std::optional<NimbraHTTPMessage> response;

  bool operator==(const NimbraHTTPTransaction&) const = default;
};

}  // namespace nimbra
