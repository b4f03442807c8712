#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace nimbra {

// The views of a payload, in display order; the raw value is also the label key. A new payload
// panel starts with `parsed`.
enum class PayloadPresentation { parsed, text, hex, base64 };

inline constexpr std::array<PayloadPresentation, 4> kAllPayloadPresentations = {
    PayloadPresentation::parsed, PayloadPresentation::text, PayloadPresentation::hex, PayloadPresentation::base64};

std::string_view to_string(PayloadPresentation presentation);
std::optional<PayloadPresentation> payloadPresentationFromString(std::string_view rawValue);

}  // namespace nimbra
