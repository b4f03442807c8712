#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace nimbra {

// Checks an Ed25519 signature (RFC 8032, as OpenSSL implements it) over exactly `message`.
bool verifyEd25519Signature(const std::array<std::uint8_t, 32>& publicKey, const std::array<std::uint8_t, 64>& signature,
                            std::span<const std::uint8_t> message);

}  // namespace nimbra
