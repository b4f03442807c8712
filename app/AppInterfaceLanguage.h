#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace nimbra {

// The interface languages, identified by their codes.
enum class AppInterfaceLanguage { simplifiedChinese, english, japanese, korean };

inline constexpr std::array<AppInterfaceLanguage, 4> kAllAppInterfaceLanguages = {
    AppInterfaceLanguage::simplifiedChinese, AppInterfaceLanguage::english, AppInterfaceLanguage::japanese,
    AppInterfaceLanguage::korean};

// "zh-Hans", "en", "ja" or "ko".
constexpr std::string_view to_string(AppInterfaceLanguage language) {
  switch (language) {
    case AppInterfaceLanguage::simplifiedChinese: return "zh-Hans";
    case AppInterfaceLanguage::english: return "en";
    case AppInterfaceLanguage::japanese: return "ja";
    case AppInterfaceLanguage::korean: return "ko";
  }
  return "zh-Hans";
}

// Exact, case-sensitive; callers fall back to Simplified Chinese.
constexpr std::optional<AppInterfaceLanguage> appInterfaceLanguageFromCode(std::string_view code) {
  for (const auto language : kAllAppInterfaceLanguages) {
    if (to_string(language) == code) return language;
  }
  return std::nullopt;
}

}  // namespace nimbra
