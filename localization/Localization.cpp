#include "localization/Localization.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "localization/EmbeddedStringTables.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace nimbra {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;

struct Tables {
  std::map<std::string, Table, std::less<>> byLanguage;
};

// Built once, on first use, then only read: lookups from any thread need no lock.
const Tables& tables() {
  static const Tables built = [] {
    Tables result;
    for (const auto& code : kInterfaceLanguageCodes) result.byLanguage[std::string(code)];
    for (const auto& file : embeddedStringTables()) {
      const auto parsed = nlohmann::json::parse(file.json, nullptr, /*allow_exceptions=*/false);
      if (!parsed.is_object()) continue;
      auto& table = result.byLanguage[std::string(file.languageCode)];
      for (const auto& [key, text] : parsed.items())
        if (text.is_string()) table.insert_or_assign(key, text.get<std::string>());
    }
    return result;
  }();
  return built;
}

bool isListedCode(std::string_view code) {
  return std::find(kInterfaceLanguageCodes.begin(), kInterfaceLanguageCodes.end(), code) !=
         kInterfaceLanguageCodes.end();
}

}  // namespace

std::string currentInterfaceLanguageCode() {
  const auto stored = UserDefaults::standard().stringValue(kInterfaceLanguageDefaultsKey);
  if (stored && isListedCode(*stored)) return *stored;
  return std::string(kDefaultInterfaceLanguageCode);
}

std::string localizedString(std::string_view key, std::string_view languageCode) {
  const auto& byLanguage = tables().byLanguage;
  auto language = byLanguage.find(languageCode);
  if (language == byLanguage.end()) language = byLanguage.find(kDefaultInterfaceLanguageCode);
  if (language != byLanguage.end()) {
    if (auto entry = language->second.find(key); entry != language->second.end()) return entry->second;
  }
  return std::string(key);
}

std::string localized(std::string_view key) { return localizedString(key, currentInterfaceLanguageCode()); }

void setInterfaceLanguage(std::string_view code) {
  const std::string normalized = isListedCode(code) ? std::string(code) : std::string(kDefaultInterfaceLanguageCode);
  if (normalized == currentInterfaceLanguageCode()) return;
  UserDefaults::standard().set(kInterfaceLanguageDefaultsKey, normalized);
  NotificationCenter::defaultCenter().post(kInterfaceLanguageDidChangeNotification);
}

const std::map<std::string, std::string, std::less<>>& stringTable(std::string_view languageCode) {
  static const Table empty;
  const auto& byLanguage = tables().byLanguage;
  auto it = byLanguage.find(languageCode);
  return it == byLanguage.end() ? empty : it->second;
}

}  // namespace nimbra
