#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace nimbra {

// The views of a payload, in display order; the raw value doubles as the identity.
enum class PayloadPresentation { parsed, text, hex, base64 };

inline constexpr std::array<PayloadPresentation, 4> kAllPayloadPresentations = {
    PayloadPresentation::parsed, PayloadPresentation::text, PayloadPresentation::hex, PayloadPresentation::base64};

constexpr std::string_view to_string(PayloadPresentation presentation) {
  switch (presentation) {
    case PayloadPresentation::parsed: return "解析";
    case PayloadPresentation::text: return "文本";
    case PayloadPresentation::hex: return "Hex";
    case PayloadPresentation::base64: return "Base64";
  }
  return "解析";
}

constexpr std::optional<PayloadPresentation> payloadPresentationFromString(std::string_view raw) {
  for (const auto presentation : kAllPayloadPresentations)
    if (to_string(presentation) == raw) return presentation;
  return std::nullopt;
}

}  // namespace nimbra
