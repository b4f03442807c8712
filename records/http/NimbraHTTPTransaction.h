#pragma once

#include <optional>

#include "records/http/NimbraHTTPMessage.h"

namespace nimbra {

// The i-th request of a session paired with its i-th response; either may be absent when one
// stream holds fewer messages.
struct NimbraHTTPTransaction {
  std::optional<NimbraHTTPMessage> request;
  std::optional<NimbraHTTPMessage> response;

  bool operator==(const NimbraHTTPTransaction&) const = default;
};

}  // namespace nimbra
