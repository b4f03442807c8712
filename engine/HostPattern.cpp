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

std::string normalizedHostPattern(std::string_view pattern) {
  std::string p = asciiLowercased(pattern);
  if (p.starts_with("*.")) p.erase(0, 2);
  if (p.starts_with(".")) p.erase(0, 1);
  if (p.ends_with(".")) p.pop_back();
  return p;
}

bool hostIsOrIsBelow(std::string_view host, std::string_view normalizedPattern) {
  if (host == normalizedPattern) return true;
  return host.size() > normalizedPattern.size() && host.ends_with(normalizedPattern) &&
         host[host.size() - normalizedPattern.size() - 1] == '.';
}

bool AddressRange::contains(std::string_view host) const {
  const auto address = parseIPAddress(withoutBrackets(host));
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
