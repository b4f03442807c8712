#include "app/view_state/SessionDetailTab.h"

#include "localization/Localization.h"

namespace nimbra {

std::string_view to_string(SessionDetailTab tab) {
  switch (tab) {
    case SessionDetailTab::overview: return localizationKey("概览");
    case SessionDetailTab::body: return localizationKey("正文");
    case SessionDetailTab::raw: return localizationKey("原始");
  }
  return localizationKey("概览");
}

std::optional<SessionDetailTab> sessionDetailTabFromString(std::string_view rawValue) {
  for (const auto tab : kAllSessionDetailTabs) {
    if (to_string(tab) == rawValue) return tab;
  }
  return std::nullopt;
}

}  // namespace nimbra
