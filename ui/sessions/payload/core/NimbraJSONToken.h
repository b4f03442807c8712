#pragma once

#include <string>

namespace nimbra {

enum class NimbraJSONTokenKind { plain, key, string, number, literal, punctuation };

// One run of a JSON-like text.
struct NimbraJSONToken {
  std::string text;
  NimbraJSONTokenKind kind = NimbraJSONTokenKind::plain;

  bool operator==(const NimbraJSONToken&) const = default;
};

}  // namespace nimbra
