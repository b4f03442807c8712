#include "engine/IPAddressText.h"

#include <arpa/inet.h>

#include <charconv>
#include <string>

namespace nimbra {

std::optional<IPAddressBytes> parseIPAddress(std::string_view text) {
  // inet_pton needs a terminated string; no address text is longer than this.
  constexpr std::size_t kLongestAddressText = 45;
  if (text.empty() || text.size() > kLongestAddressText) return std::nullopt;
  const std::string terminated(text);
  IPAddressBytes address;
  if (::inet_pton(AF_INET, terminated.c_str(), address.bytes.data()) == 1) return address;
  if (::inet_pton(AF_INET6, terminated.c_str(), address.bytes.data()) == 1) {
    address.isIPv6 = true;
    return address;
  }
  return std::nullopt;
}

bool sharesPrefix(const IPAddressBytes& a, const IPAddressBytes& b, int prefixLength) {
  const int whole = prefixLength / 8;
  for (int i = 0; i < whole; ++i) {
    if (a.bytes[i] != b.bytes[i]) return false;
  }
  const int rest = prefixLength % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

std::optional<long long> parseSignedDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace nimbra
