#pragma once

#include <array>
#include <optional>
#include <string>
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

// IPv4 as the system resolver reads a numeric host name (inet_aton): one to four parts, each
// decimal, octal ("0177") or hexadecimal ("0x7f"), the last one filling the bytes that remain.
// So "127.1", "2130706433" and "0x7f.1" all name 127.0.0.1, and a connection to any of them
// reaches that address.
std::optional<IPAddressBytes> parseIPv4AsResolverReads(std::string_view text);

// An IPv4 address in the IPv6 form that maps it (::ffff:a.b.c.d), and back: none for an IPv6
// address that maps no IPv4 address.
IPAddressBytes mappedToIPv6(const IPAddressBytes& ipv4);
std::optional<IPAddressBytes> ipv4MappedBy(const IPAddressBytes& ipv6);

// The usual text of an address: the dotted quad, or IPv6 in its shortest lower-case form.
std::string ipAddressText(const IPAddressBytes& address);

// True when the first `prefixLength` bits of two addresses of the same family are equal.
bool sharesPrefix(const IPAddressBytes& a, const IPAddressBytes& b, int prefixLength);

// An optional "+" or "-" and decimal digits, nothing else; no value on overflow.
std::optional<long long> parseSignedDecimal(std::string_view text);

}  // namespace nimbra
