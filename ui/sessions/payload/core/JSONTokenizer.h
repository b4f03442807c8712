#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "ui/sessions/payload/core/NimbraJSONToken.h"

namespace nimbra {

// Cuts a text that holds a JSON-like span (from the first "{" or "[" to the last "}" or "]") into
// coloured runs; the text around the span becomes plain runs. Nothing when there is no such span
// or it is neither valid JSON nor has a quoted key before a colon. Joining the token texts gives
// the input back.
std::optional<std::vector<NimbraJSONToken>> tokenizeJSON(std::string_view text);

}  // namespace nimbra
