#include "engine/HostPattern.h"

#include <algorithm>
#include <vector>

#include "platform/Text.h"

namespace nimbra {
namespace {

constexpr std::size_t kMostPrefixDigits = 3;

std::string_view withoutBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::optional<int> prefixLength(const std::vector<std::string_view>& pieces, int width, PrefixLengthReading reading) {
  if (reading == PrefixLengthReading::exact) {
    const auto digits = pieces.size() == 2 ? pieces[1] : std::string_view();
    if (digits.empty() || digits.size() > kMostPrefixDigits ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    const auto length = parseSignedDecimal(digits);
    if (!length || *length > width) return std::nullopt;
    return static_cast<int>(*length);
  }
  if (pieces.size() != 2) return width;
  const auto length = parseSignedDecimal(pieces[1]);
  return length ? static_cast<int>(std::clamp<long long>(*length, 0, width)) : width;
}

}  // namespace

std::string canonicalHost(std::string_view host) {
  host = withoutBrackets(host);
  if (host.ends_with('.')) host.remove_suffix(1);
  // A name with a letter beyond "f" (most names) is no address in any spelling: no parsing then.
  if (host.find_first_not_of("0123456789abcdefABCDEFxX.:") != std::string_view::npos) return asciiLowercased(host);
  if (const auto ipv4 = parseIPv4AsResolverReads(host)) return ipAddressText(*ipv4);
  if (const auto address = parseIPAddress(host)) {
    if (const auto mapped = ipv4MappedBy(*address)) return ipAddressText(*mapped);
    return ipAddressText(*address);
  }
  return asciiLowercased(host);
}

std::string normalizedHostPattern(std::string_view pattern) {
  if (pattern.starts_with("*.")) pattern.remove_prefix(2);
  if (pattern.starts_with(".")) pattern.remove_prefix(1);
  return canonicalHost(pattern);
}

bool hostIsOrIsBelow(std::string_view host, std::string_view normalizedPattern) {
  if (host == normalizedPattern) return true;
  return host.size() > normalizedPattern.size() && host.ends_with(normalizedPattern) &&
         host[host.size() - normalizedPattern.size() - 1] == '.';
}

bool AddressRange::contains(std::string_view host) const {
  auto address = parseIPAddress(host);
  // A range of IPv4-mapped addresses is a range of IPv4 addresses written the IPv6 way.
  constexpr int kMappedPrefixLength = 96;
  if (address && !address->isIPv6 && network.isIPv6 && prefixLength >= kMappedPrefixLength && ipv4MappedBy(network)) {
    address = mappedToIPv6(*address);
  }
  return address && address->isIPv6 == network.isIPv6 && sharesPrefix(*address, network, prefixLength);
}

std::optional<AddressRange> parseAddressRange(std::string_view text, PrefixLengthReading reading) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto slash = text.find('/', start);
    pieces.push_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  const auto network = parseIPAddress(pieces.front());
  if (!network) return std::nullopt;
  const auto length = prefixLength(pieces, network->bitCount(), reading);
  if (!length) return std::nullopt;
  return AddressRange{*network, *length};
}

}  // namespace nimbra
