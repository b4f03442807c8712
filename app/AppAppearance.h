#pragma once

#include <array>
#include <string_view>

namespace nimbra {

// The window's appearance, stored by name. "system" follows the desktop's colour scheme.
enum class AppAppearance { system, light, dark };

inline constexpr std::array<AppAppearance, 3> kAllAppAppearances = {AppAppearance::system, AppAppearance::light,
                                                                     AppAppearance::dark};

constexpr std::string_view to_string(AppAppearance appearance) {
  switch (appearance) {
    case AppAppearance::system: return "system";
    case AppAppearance::light: return "light";
    case AppAppearance::dark: return "dark";
  }
  return "system";
}

// Any text other than the three exact names reads as `system`.
constexpr AppAppearance appAppearanceFromString(std::string_view name) {
  if (name == "light") return AppAppearance::light;
  if (name == "dark") return AppAppearance::dark;
  return AppAppearance::system;
}

}  // namespace nimbra
