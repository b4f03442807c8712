#include "engine/tls/InterceptionScope.h"

#include "engine/HostPattern.h"

namespace nimbra {

bool interceptionEntryMatches(std::string_view entry, std::string_view host) {
  const std::string pattern = normalizedHostPattern(entry);
  if (const auto range = parseAddressRange(pattern, PrefixLengthReading::exact)) return range->contains(host);
  if (pattern.empty()) return false;
  return hostIsOrIsBelow(canonicalHost(host), pattern);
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
