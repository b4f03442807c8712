#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nimbra::testing {

// The keys a C++ source can look up: for every call of localized, localizedFormat,
// localizationKey or localizedString (the qt:: forms included), each string literal of the
// first argument (outside nested calls) with its escapes decoded. Adjacent literals are one key, as the compiler joins
// them; the literals on both sides of a conditional are two keys. Comments are skipped.
std::vector<std::string> lookupKeysInSource(std::string_view source);

}  // namespace nimbra::testing
