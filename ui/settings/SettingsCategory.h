#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace nimbra {

// The categories of the settings page, in the sidebar's order. The name of a category is also
// the key of its sidebar title.
enum class SettingsCategory { general, files, appearance, privacy, updates };

inline constexpr std::array<SettingsCategory, 5> kAllSettingsCategories = {
    SettingsCategory::general, SettingsCategory::files, SettingsCategory::appearance, SettingsCategory::privacy,
    SettingsCategory::updates};

// "通用", "文件", "外观与语言", "隐私", "更新": the title key.
std::string_view to_string(SettingsCategory category);
// Exactly one of the five names; anything else makes no category.
std::optional<SettingsCategory> settingsCategoryFromString(std::string_view name);
// The sidebar symbol of a category.
std::string_view settingsCategorySymbol(SettingsCategory category);

// The categories the sidebar offers: all five in the direct-download edition; without
// `updates` in the store edition, where self-updating may not run.
std::vector<SettingsCategory> availableSettingsCategories(bool isDirectDownloadEdition);

}  // namespace nimbra
