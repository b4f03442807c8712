#include "engine/CaptureDecision.h"

#include <optional>

#include "engine/HostPattern.h"
#include "platform/Text.h"

namespace nimbra {

CaptureAction effectiveCaptureAction(std::string_view action) {
  if (action == "none") return CaptureAction::none;
  if (action == "metadata") return CaptureAction::metadata;
  return CaptureAction::full;
}

bool hostMatchesDomain(std::string_view host, std::string_view value) { return host == normalizedHostPattern(value); }

bool hostMatchesSuffix(std::string_view host, std::string_view value) {
  return hostIsOrIsBelow(host, normalizedHostPattern(value));
}

bool hostMatchesAddressRange(std::string_view host, std::string_view value) {
  const auto range = parseAddressRange(value, PrefixLengthReading::clampedToWidth);
  if (range && range->contains(host)) return true;
  return host == canonicalHost(value);
}

std::string captureActionForHost(const LocalProxyConfiguration& configuration, std::string_view host) {
  std::optional<std::string> canonical;  // read once, and only when a rule looks at the host
  const auto h = [&]() -> const std::string& {
    if (!canonical) canonical = canonicalHost(host);
    return *canonical;
  };
  for (const auto& rule : configuration.captureRules) {
    const std::string transport = asciiLowercased(rule.transport);
    if (transport != "any" && transport != "tcp") continue;
    const std::string match = asciiLowercased(rule.match);
    bool matches = false;
    if (match == "all") {
      matches = true;
    } else if (match == "domain") {
      matches = hostMatchesDomain(h(), rule.value);
    } else if (match == "suffix") {
      matches = hostMatchesSuffix(h(), rule.value);
    } else if (match == "cidr") {
      matches = hostMatchesAddressRange(h(), rule.value);
    }
    if (matches) return rule.action;
  }
  return configuration.defaultCaptureAction;
}

CaptureType tunnelCaptureType(std::string_view action, bool isConnect) {
  if (effectiveCaptureAction(action) == CaptureAction::metadata) return CaptureType::transportMetadata;
  return isConnect ? CaptureType::transport : CaptureType::http;
}

}  // namespace nimbra
