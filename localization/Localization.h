#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "localization/LocalizedFormat.h"

namespace nimbra {

inline constexpr std::array<std::string_view, 4> kInterfaceLanguageCodes = {"zh-Hans", "en", "ja", "ko"};
inline constexpr std::string_view kDefaultInterfaceLanguageCode = "zh-Hans";
inline constexpr std::string_view kInterfaceLanguageDefaultsKey = "Nimbra.interfaceLanguage";
inline constexpr std::string_view kInterfaceLanguageDidChangeNotification = "Nimbra.interfaceLanguageDidChange";

// The stored language when it is exactly one of the four codes, else "zh-Hans".
std::string currentInterfaceLanguageCode();

// The text of `key` (its Simplified Chinese text) in the given language; the key itself when
// that table has no entry. Safe from any thread.
std::string localizedString(std::string_view key, std::string_view languageCode);

// `localizedString(key, currentInterfaceLanguageCode())`: the form every call site uses.
std::string localized(std::string_view key);

// Looks the key up in the current language, then fills its placeholders ("%@", "%1$@", "%lld",
// "%d") with the given texts. A translated text is never used as a printf format.
template <class... Args>
std::string localizedFormat(std::string_view key, const Args&... args) {
  return formatPlaceholders(localized(key), {toPlaceholderText(args)...});
}

// Marks a key that is stored now and looked up later, so the key check finds it in the code.
constexpr std::string_view localizationKey(std::string_view key) { return key; }

// Stores a new language and posts "Nimbra.interfaceLanguageDidChange", only on a real change.
// A code that is not one of the four is stored as "zh-Hans".
void setInterfaceLanguage(std::string_view code);

// The merged table of one language (key to text), for the consistency tests.
const std::map<std::string, std::string, std::less<>>& stringTable(std::string_view languageCode);

}  // namespace nimbra
