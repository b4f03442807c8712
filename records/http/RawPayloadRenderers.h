#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "records/PayloadPresentation.h"

namespace nimbra {

// The raw bytes of a recorded stream, without HTTP parsing or content decoding. The output is
// always cut (text 20,000 characters, hex 8,192 bytes, Base64 16,384 bytes), on screen and when
// copied.
std::string renderRawPayload(PayloadPresentation presentation, std::span<const std::uint8_t> bytes);

std::string renderPayloadAsText(std::span<const std::uint8_t> bytes);
std::string renderPayloadAsHex(std::span<const std::uint8_t> bytes);
std::string renderPayloadAsBase64(std::span<const std::uint8_t> bytes);

}  // namespace nimbra
