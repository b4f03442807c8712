#include "ui/settings/SettingsCategory.h"

#include "localization/Localization.h"

namespace nimbra {

std::string_view to_string(SettingsCategory category) {
  switch (category) {
    case SettingsCategory::general: return localizationKey("通用");
    case SettingsCategory::files: return localizationKey("文件");
    case SettingsCategory::appearance: return localizationKey("外观与语言");
    case SettingsCategory::privacy: return localizationKey("隐私");
    case SettingsCategory::updates: return localizationKey("更新");
  }
  return localizationKey("通用");
}

std::optional<SettingsCategory> settingsCategoryFromString(std::string_view name) {
  for (const auto category : kAllSettingsCategories) {
    if (to_string(category) == name) return category;
  }
  return std::nullopt;
}

std::string_view settingsCategorySymbol(SettingsCategory category) {
  switch (category) {
    case SettingsCategory::general: return "gearshape";
    case SettingsCategory::files: return "doc";
    case SettingsCategory::appearance: return "circle.lefthalf.filled";
    case SettingsCategory::privacy: return "shield";
    case SettingsCategory::updates: return "arrow.triangle.2.circlepath";
  }
  return "gearshape";
}

std::vector<SettingsCategory> availableSettingsCategories(bool isDirectDownloadEdition) {
  std::vector<SettingsCategory> categories;
  for (const auto category : kAllSettingsCategories) {
    if (category == SettingsCategory::updates && !isDirectDownloadEdition) continue;
    categories.push_back(category);
  }
  return categories;
}

}  // namespace nimbra
