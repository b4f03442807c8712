#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/IPAddressText.h"

namespace nimbra {

// How a host that a client named is matched against a pattern: the values of capture rules and
// the entries of the decryption scope lists share these.

// The one form of a host that rules, scope lists and name lookups decide on, since a client may
// spell one host many ways and reach the same place with each: lower case, without one trailing
// "." and without the brackets of an address; an IPv4 address in every spelling the resolver
// accepts ("127.1", "2130706433", "0x7f.1") and an IPv4-mapped IPv6 address as the dotted quad;
// any other IPv6 address in its shortest form. Records keep the host as the client wrote it.
std::string canonicalHost(std::string_view host);

// The canonical host of a pattern, after a leading "*." and then one leading "." are removed.
std::string normalizedHostPattern(std::string_view pattern);

// True when `host` (canonical) is the normalized pattern or a name below it: "api.example.com"
// is below "example.com", "badexample.com" is not.
bool hostIsOrIsBelow(std::string_view host, std::string_view normalizedPattern);

// What a prefix length that is absent, unreadable or beyond the address family's width means.
enum class PrefixLengthReading {
  // Capture rules: the full width for an absent or unreadable length, and a length outside 0 to
  // the width clamped into it, as the rule text defines. The rule parser refuses such values
  // before any run, so only configurations made without it ever meet the clamp.
  clampedToWidth,
  // Decryption scope: exactly "address/length" with 1 to 3 digits within the width; anything
  // else is no range at all. An entry that cannot be read exactly decrypts (or bypasses)
  // nothing, rather than traffic the user never named.
  exact,
};

// A network and a prefix length; contains only addresses. A range within the IPv4-mapped block
// holds the IPv4 addresses it maps (::ffff:0:0/96 holds 10.0.0.1); a wider IPv6 range (::/0)
// holds IPv6 addresses only.
struct AddressRange {
  IPAddressBytes network;
  int prefixLength = 0;

  // `host` in its canonical form (canonicalHost), so that every spelling of an address counts.
  bool contains(std::string_view host) const;
};

std::optional<AddressRange> parseAddressRange(std::string_view text, PrefixLengthReading reading);

}  // namespace nimbra
