#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra {

// RFC 4648 Base64 with padding and no line breaks.
std::string base64Encode(std::span<const std::uint8_t> bytes);
std::string base64Encode(std::string_view bytes);

// Strict decoding: the length must be a multiple of four, padding only at the end, no white space,
// no characters outside the alphabet, and unused bits of the last group must be zero. Anything
// else gives no value.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

// Same rules, appending to `out`; false (and `out` unchanged) on bad input.
bool base64DecodeAppend(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace nimbra
