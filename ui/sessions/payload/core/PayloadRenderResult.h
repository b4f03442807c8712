#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/http/NimbraHTTPImagePreview.h"
#include "ui/sessions/payload/core/NimbraBase64Preview.h"
#include "ui/sessions/payload/core/NimbraJSONToken.h"
#include "ui/sessions/payload/core/NimbraMarkupToken.h"

namespace nimbra {

// How a rendered text is coloured: JSON tokens, markup/script tokens, a Base64 block, or plain.
struct PayloadRenderedSyntax {
  struct Plain {
    bool operator==(const Plain&) const = default;
  };
  std::variant<Plain, std::vector<NimbraJSONToken>, std::vector<NimbraMarkupToken>, NimbraBase64Preview> value;

  bool isPlain() const { return std::holds_alternative<Plain>(value); }
  const std::vector<NimbraJSONToken>* jsonTokens() const { return std::get_if<std::vector<NimbraJSONToken>>(&value); }
  const std::vector<NimbraMarkupToken>* markupTokens() const {
    return std::get_if<std::vector<NimbraMarkupToken>>(&value);
  }
  const NimbraBase64Preview* base64Preview() const { return std::get_if<NimbraBase64Preview>(&value); }

  bool operator==(const PayloadRenderedSyntax&) const = default;
};

// What the background render of a payload hands back; a value copied freely between threads.
struct PayloadRenderResult {
  std::string text;  // empty when an image was found
  PayloadRenderedSyntax syntax;
  std::optional<NimbraHTTPImagePreview> imagePreview;

  bool operator==(const PayloadRenderResult&) const = default;
};

}  // namespace nimbra
