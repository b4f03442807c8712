#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ui/sessions/payload/core/NimbraMarkupToken.h"

namespace nimbra {

// Cuts a text that shows signs of markup ("<!doctype", "<html", "<script", "<body", "<svg") or
// script ("function(", "const ", ...) into coloured runs; nothing otherwise. Both are cut by the
// same rules. Joining the token texts gives the input back.
std::optional<std::vector<NimbraMarkupToken>> tokenizeMarkup(std::string_view text);

// True when a character follows the "<" at `position` and it is a letter, "/", "!" or "?".
bool isMarkupTagStart(std::string_view text, std::size_t position);

// The script words shown as keywords; built once, shared read-only by every render thread.
const std::unordered_set<std::string_view>& scriptKeywords();

}  // namespace nimbra
