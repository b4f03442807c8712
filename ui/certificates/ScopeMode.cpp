#include "ui/certificates/ScopeMode.h"

#include "app/QtLocalized.h"

namespace nimbra {

std::string_view rawValue(ScopeMode mode) {
  return mode == ScopeMode::allowlist ? localizationKey("白名单") : localizationKey("绕过");
}

std::optional<ScopeMode> scopeModeFromRawValue(std::string_view raw) {
  for (const auto mode : kAllScopeModes) {
    if (rawValue(mode) == raw) return mode;
  }
  return std::nullopt;
}

QString scopeModeTitle(ScopeMode mode) { return qt::localized(rawValue(mode)); }

}  // namespace nimbra
