#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <QString>

namespace nimbra {

// Which of the two decryption scope lists the certificates page edits. The raw values are the
// Simplified Chinese titles, looked up in the string table when shown; they are also the mode
// word of every scope message.
enum class ScopeMode { allowlist, bypass };

inline constexpr std::array<ScopeMode, 2> kAllScopeModes = {ScopeMode::allowlist, ScopeMode::bypass};

std::string_view rawValue(ScopeMode mode);
std::optional<ScopeMode> scopeModeFromRawValue(std::string_view raw);
// The raw value in the current interface language.
QString scopeModeTitle(ScopeMode mode);

}  // namespace nimbra
