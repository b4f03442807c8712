#include "app/view_state/NimbraSection.h"

#include "localization/Localization.h"

namespace nimbra {

std::string_view to_string(NimbraSection section) {
  switch (section) {
    case NimbraSection::capture: return "capture";
    case NimbraSection::sessions: return "sessions";
    case NimbraSection::rules: return "rules";
    case NimbraSection::certificates: return "certificates";
    case NimbraSection::settings: return "settings";
  }
  return "capture";
}

std::optional<NimbraSection> nimbraSectionFromString(std::string_view rawValue) {
  for (const auto section : kAllNimbraSections) {
    if (to_string(section) == rawValue) return section;
  }
  return std::nullopt;
}

std::string_view titleKey(NimbraSection section) {
  switch (section) {
    case NimbraSection::capture: return localizationKey("抓包");
    case NimbraSection::sessions: return localizationKey("会话");
    case NimbraSection::rules: return localizationKey("规则");
    case NimbraSection::certificates: return localizationKey("证书");
    case NimbraSection::settings: return localizationKey("设置");
  }
  return localizationKey("抓包");
}

std::string title(NimbraSection section) { return localized(titleKey(section)); }

}  // namespace nimbra
