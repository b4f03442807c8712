#include "engine/CaptureDecision.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "platform/Text.h"

namespace nimbra {
namespace {

// A network address as its bytes: 4 for IPv4, 16 for IPv6.
struct AddressBytes {
  std::array<unsigned char, 16> bytes{};
  int family = AF_UNSPEC;
  int bits() const { return family == AF_INET ? 32 : 128; }
};

std::optional<AddressBytes> parseAddress(std::string_view text) {
  // inet_pton needs a terminated string; no address text is longer than this.
  if (text.empty() || text.size() > 45) return std::nullopt;
  const std::string terminated(text);
  AddressBytes address;
  if (::inet_pton(AF_INET, terminated.c_str(), address.bytes.data()) == 1) {
    address.family = AF_INET;
    return address;
  }
  if (::inet_pton(AF_INET6, terminated.c_str(), address.bytes.data()) == 1) {
    address.family = AF_INET6;
    return address;
  }
  return std::nullopt;
}

// An optional sign and decimal digits, as a whole; no value when it is anything else or too big.
std::optional<long long> parseDecimal(std::string_view text) {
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

bool prefixEqual(const AddressBytes& a, const AddressBytes& b, int prefix) {
  const int whole = prefix / 8;
  for (int i = 0; i < whole; ++i) {
    if (a.bytes[i] != b.bytes[i]) return false;
  }
  const int rest = prefix % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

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
  const auto hostAddress = parseAddress(host);
  const auto network = parseAddress(pieces.front());
  if (hostAddress && network && hostAddress->family == network->family) {
    const int bits = network->bits();
    int prefix = bits;
    if (pieces.size() == 2) {
      if (const auto length = parseDecimal(pieces[1])) {
        prefix = static_cast<int>(std::clamp<long long>(*length, 0, bits));
      }
    }
    return prefixEqual(*hostAddress, *network, prefix);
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
