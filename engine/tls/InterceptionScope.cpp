#include "engine/tls/InterceptionScope.h"

#include <optional>

#include "engine/IPAddressText.h"
#include "platform/Text.h"

namespace nimbra {
namespace {

struct AddressRange {
  IPAddressBytes address;
  int prefixLength = 0;
};

// "address/length" with a length that fits the address family; digits only.
std::optional<AddressRange> parseAddressRange(std::string_view entry) {
  const auto slash = entry.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto address = parseIPAddress(entry.substr(0, slash));
  const auto digits = entry.substr(slash + 1);
  if (!address || digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  const auto length = parseSignedDecimal(digits);
  if (!length || *length > address->bitCount()) return std::nullopt;
  return AddressRange{*address, static_cast<int>(*length)};
}

std::string_view withoutBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

bool rangeContains(const AddressRange& range, std::string_view host) {
  const auto address = parseIPAddress(withoutBrackets(host));
  return address && address->isIPv6 == range.address.isIPv6 && sharesPrefix(*address, range.address, range.prefixLength);
}

}  // namespace

std::string normalizedInterceptionEntry(std::string_view entry) {
  std::string e = asciiLowercased(entry);
  if (e.starts_with("*.")) e.erase(0, 2);
  if (e.starts_with(".")) e.erase(0, 1);
  if (e.ends_with(".")) e.pop_back();
  return e;
}

bool interceptionEntryMatches(std::string_view entry, std::string_view host) {
  const std::string e = normalizedInterceptionEntry(entry);
  if (const auto range = parseAddressRange(e)) return rangeContains(*range, host);
  if (e.empty()) return false;
  const std::string h = asciiLowercased(host);
  if (h == e) return true;
  return h.size() > e.size() && h.ends_with(e) && h[h.size() - e.size() - 1] == '.';
}

bool shouldInterceptHost(const LocalProxyConfiguration& configuration, std::string_view host) {
  if (!configuration.enableMITM) return false;
  for (const auto& entry : configuration.mitmBypassList)
    if (interceptionEntryMatches(entry, host)) return false;
  if (configuration.mitmAllowlist.empty()) return true;
  for (const auto& entry : configuration.mitmAllowlist)
    if (interceptionEntryMatches(entry, host)) return true;
  return false;
}

}  // namespace nimbra
