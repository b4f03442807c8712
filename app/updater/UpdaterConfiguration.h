#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <QUrl>

namespace nimbra {

// The feed address when it is usable: it parses as an address, its scheme is exactly "https"
// (compared case-sensitively, as written), it has a host, and it carries no user name or password.
std::optional<QUrl> validatedFeedAddress(std::string_view text);

// The public signing key when the text is standard Base64 (nothing outside the alphabet, no line
// breaks) of exactly 32 bytes.
std::optional<std::array<std::uint8_t, 32>> decodedPublicSigningKey(std::string_view base64);

}  // namespace nimbra
