#include "engine/CaptureDecision.h"

#include <algorithm>
#include <vector>

#include "engine/IPAddressText.h"
#include "platform/Text.h"

namespace nimbra {
namespace {

std::string normalizedDomainValue(std::string_view value) {
  std::string v = asciiLowercased(value);
  if (v.starts_with("*.")) v.erase(0, 2);
  if (v.starts_with(".")) v.erase(0, 1);
  if (v.ends_with(".")) v.pop_back();
  return v;
}

}  // namespace

CaptureAction effectiveCaptureAction(std::string_view action) {
  if (action == "none") return CaptureAction::none;
  if (action == "metadata") return CaptureAction::metadata;
  return CaptureAction::full;
}

bool hostMatchesDomain(std::string_view host, std::string_view value) { return host == normalizedDomainValue(value); }

bool hostMatchesSuffix(std::string_view host, std::string_view value) {
  const std::string v = normalizedDomainValue(value);
  if (host == v) return true;
  return host.size() > v.size() && host.ends_with(v) && host[host.size() - v.size() - 1] == '.';
}

bool hostMatchesAddressRange(std::string_view host, std::string_view value) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto slash = value.find('/', start);
    pieces.push_back(value.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  const auto hostAddress = parseIPAddress(host);
  const auto network = parseIPAddress(pieces.front());
  if (hostAddress && network && hostAddress->isIPv6 == network->isIPv6) {
    const int bits = network->bitCount();
    int prefix = bits;
    if (pieces.size() == 2) {
      if (const auto length = parseSignedDecimal(pieces[1])) {
        prefix = static_cast<int>(std::clamp<long long>(*length, 0, bits));
      }
    }
    return sharesPrefix(*hostAddress, *network, prefix);
  }
  return asciiLowercased(host) == asciiLowercased(value);
}

std::string captureActionForHost(const LocalProxyConfiguration& configuration, std::string_view host) {
  const std::string h = asciiLowercased(host);
  for (const auto& rule : configuration.captureRules) {
    const std::string transport = asciiLowercased(rule.transport);
    if (transport != "any" && transport != "tcp") continue;
    const std::string match = asciiLowercased(rule.match);
    bool matches = false;
    if (match == "all") {
      matches = true;
    } else if (match == "domain") {
      matches = hostMatchesDomain(h, rule.value);
    } else if (match == "suffix") {
      matches = hostMatchesSuffix(h, rule.value);
    } else if (match == "cidr") {
      matches = hostMatchesAddressRange(h, rule.value);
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
