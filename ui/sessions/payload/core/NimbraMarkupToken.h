#pragma once

#include <string>

namespace nimbra {

enum class NimbraMarkupTokenKind { plain, tag, string, number, keyword, comment, punctuation };

// One run of a markup or script text.
struct NimbraMarkupToken {
  std::string text;
  NimbraMarkupTokenKind kind = NimbraMarkupTokenKind::plain;

  bool operator==(const NimbraMarkupToken&) const = default;
};

}  // namespace nimbra
