#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace nimbra {

// An IPv4 or IPv6 address read from text, as its network-order bytes.
struct IPAddressBytes {
  std::array<unsigned char, 16> bytes{};
  bool isIPv6 = false;

  int bitCount() const { return isIPv6 ? 128 : 32; }
};

// Dotted-quad IPv4 or IPv6 text (no brackets, no zone); nothing else.
std::optional<IPAddressBytes> parseIPAddress(std::string_view text);

// True when the first `prefixLength` bits of two addresses of the same family are equal.
bool sharesPrefix(const IPAddressBytes& a, const IPAddressBytes& b, int prefixLength);

// An optional "+" or "-" and decimal digits, nothing else; no value on overflow.
std::optional<long long> parseSignedDecimal(std::string_view text);

}  // namespace nimbra
