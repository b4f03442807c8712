#include "engine/IPAddressText.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>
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

std::optional<IPAddressBytes> parseIPv4AsResolverReads(std::string_view text) {
  // inet_aton also takes white space and anything after it as the end of the address, where the
  // resolver takes nothing but the address itself: only address characters reach it here.
  constexpr std::size_t kLongestNumericHost = 64;
  if (text.empty() || text.size() > kLongestNumericHost ||
      text.find_first_not_of("0123456789abcdefABCDEFxX.") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string terminated(text);
  in_addr parsed{};
  if (::inet_aton(terminated.c_str(), &parsed) == 0) return std::nullopt;
  IPAddressBytes address;
  std::memcpy(address.bytes.data(), &parsed.s_addr, sizeof parsed.s_addr);
  return address;
}

IPAddressBytes mappedToIPv6(const IPAddressBytes& ipv4) {
  IPAddressBytes mapped;
  mapped.isIPv6 = true;
  mapped.bytes[10] = 0xFF;
  mapped.bytes[11] = 0xFF;
  std::copy_n(ipv4.bytes.begin(), 4, mapped.bytes.begin() + 12);
  return mapped;
}

std::optional<IPAddressBytes> ipv4MappedBy(const IPAddressBytes& ipv6) {
  if (!ipv6.isIPv6) return std::nullopt;
  const IPAddressBytes prefix = mappedToIPv6(IPAddressBytes{});
  if (!std::equal(ipv6.bytes.begin(), ipv6.bytes.begin() + 12, prefix.bytes.begin())) return std::nullopt;
  IPAddressBytes ipv4;
  std::copy_n(ipv6.bytes.begin() + 12, 4, ipv4.bytes.begin());
  return ipv4;
}

std::string ipAddressText(const IPAddressBytes& address) {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(address.isIPv6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
  return text;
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
