#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/PayloadPresentation.h"
#include "records/http/NimbraHTTPHeader.h"
#include "records/http/NimbraHTTPImagePreview.h"

namespace nimbra {

// One parsed HTTP/1.x request or response. The body is kept as it travelled (content codings
// not undone); the presentation operations below undo them when they show it.
struct NimbraHTTPMessage {
  enum class Kind { request, response };

  Kind kind = Kind::request;
  std::string startLine;  // UTF-8 form of the ISO 8859-1 head
  std::vector<NimbraHTTPHeader> headers;
  std::vector<std::uint8_t> body;
  bool bodyIsComplete = false;
  bool sourceWasTruncated = false;

  bool operator==(const NimbraHTTPMessage&) const = default;

  // A body counts as captured incompletely when it is not complete or its source was cut.
  bool isPartial() const { return !bodyIsComplete || sourceWasTruncated; }

  // Presentation. `limited` is true for what the panel draws (texts and dumps cut to their display
  // limits) and false for what is copied (whole).
  std::string headText() const;
  // The length of headText() without building it: a head may hold thousands of lines.
  std::size_t headTextSize() const;
  std::vector<std::uint8_t> headBytes() const;
  std::string headerPresentation(PayloadPresentation presentation, bool limited) const;
  std::string bodyPresentation(PayloadPresentation presentation, bool limited) const;
  std::optional<std::string> headerValue(std::string_view name) const;
  std::string parsedBodyText(std::span<const std::uint8_t> bytes, bool limited) const;
  std::optional<NimbraHTTPImagePreview> imagePreview() const;
};

std::string_view to_string(NimbraHTTPMessage::Kind kind);

// One field of a form body: "name = value", or the name alone when the value is empty.
std::string formFieldLine(std::string_view piece);

}  // namespace nimbra
