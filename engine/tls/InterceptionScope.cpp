#include "engine/tls/InterceptionScope.h"

#include <charconv>
#include <optional>
#include <vector>

#include "engine/tls/CertificateIssuer.h"
#include "platform/Text.h"

namespace nimbra {
namespace {

struct AddressRange {
  std::vector<std::uint8_t> address;
  int prefixLength = 0;
};

std::optional<AddressRange> parseAddressRange(std::string_view entry) {
  const auto slash = entry.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto address = tls::ipAddressBytes(entry.substr(0, slash));
  const auto digits = entry.substr(slash + 1);
  int length = -1;
  if (!address || digits.empty() || digits.size() > 3) return std::nullopt;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (length < 0 || static_cast<std::size_t>(length) > address->size() * 8) return std::nullopt;
  return AddressRange{std::move(*address), length};
}

std::string_view withoutBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

bool rangeContains(const AddressRange& range, std::string_view host) {
  const auto address = tls::ipAddressBytes(withoutBrackets(host));
  if (!address || address->size() != range.address.size()) return false;
  int remaining = range.prefixLength;
  for (std::size_t i = 0; i < address->size() && remaining > 0; ++i, remaining -= 8) {
    const std::uint8_t mask = remaining >= 8 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - remaining));
    if (((*address)[i] & mask) != (range.address[i] & mask)) return false;
  }
  return true;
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
