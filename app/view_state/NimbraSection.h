#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace nimbra {

// The five pages of the window, in sidebar order; the raw value doubles as the identity.
enum class NimbraSection { capture, sessions, rules, certificates, settings };

inline constexpr std::array<NimbraSection, 5> kAllNimbraSections = {
    NimbraSection::capture, NimbraSection::sessions, NimbraSection::rules, NimbraSection::certificates,
    NimbraSection::settings};

// The raw value: "capture", "sessions", "rules", "certificates", "settings".
std::string_view to_string(NimbraSection section);
// Only an exact raw value gives a section.
std::optional<NimbraSection> nimbraSectionFromString(std::string_view rawValue);

// The untranslated title key of the page ("抓包", "会话", …).
std::string_view titleKey(NimbraSection section);
// The page title in the current interface language, the key itself when no translation exists.
std::string title(NimbraSection section);

}  // namespace nimbra
