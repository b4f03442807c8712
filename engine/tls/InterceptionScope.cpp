#include "engine/tls/InterceptionScope.h"

#include "engine/HostPattern.h"

namespace nimbra {

namespace {

bool entryMatchesCanonicalHost(std::string_view entry, std::string_view canonical) {
  const std::string pattern = normalizedHostPattern(entry);
  if (const auto range = parseAddressRange(pattern, PrefixLengthReading::exact)) return range->contains(canonical);
  if (pattern.empty()) return false;
  return hostIsOrIsBelow(canonical, pattern);
}

}  // namespace

bool interceptionEntryMatches(std::string_view entry, std::string_view host) {
  return entryMatchesCanonicalHost(entry, canonicalHost(host));
}

bool shouldInterceptHost(const LocalProxyConfiguration& configuration, std::string_view host) {
  if (!configuration.enableMITM) return false;
  if (configuration.mitmBypassList.empty() && configuration.mitmAllowlist.empty()) return true;
  const std::string canonical = canonicalHost(host);
  for (const auto& entry : configuration.mitmBypassList)
    if (entryMatchesCanonicalHost(entry, canonical)) return false;
  if (configuration.mitmAllowlist.empty()) return true;
  for (const auto& entry : configuration.mitmAllowlist)
    if (entryMatchesCanonicalHost(entry, canonical)) return true;
  return false;
}

}  // namespace nimbra
