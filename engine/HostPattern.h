#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/IPAddressText.h"

namespace nimbra {

// How a host that a client named is matched against a pattern: the values of capture rules and
// the entries of the decryption scope lists share these.

// Lower-cased, then without a leading "*.", then without one leading "." and one trailing ".".
std::string normalizedHostPattern(std::string_view pattern);

// True when `host` (lower-cased) is the normalized pattern or a name below it: "api.example.com"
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

// A network and a prefix length; contains only address literals of its family.
struct AddressRange {
  IPAddressBytes network;
  int prefixLength = 0;

  // `host` may carry the brackets of a URL authority ("[fd00::1]").
  bool contains(std::string_view host) const;
};

std::optional<AddressRange> parseAddressRange(std::string_view text, PrefixLengthReading reading);

}  // namespace nimbra
