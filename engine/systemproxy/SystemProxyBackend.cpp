#include "engine/systemproxy/SystemProxyBackend.h"

namespace nimbra {

std::string_view to_string(DesktopProxyMode mode) {
  switch (mode) {
    case DesktopProxyMode::none: return "none";
    case DesktopProxyMode::manual: return "manual";
    case DesktopProxyMode::automatic: return "auto";
  }
  return "none";
}

std::optional<DesktopProxyMode> desktopProxyModeFromString(std::string_view name) {
  if (name == "none") return DesktopProxyMode::none;
  if (name == "manual") return DesktopProxyMode::manual;
  if (name == "auto") return DesktopProxyMode::automatic;
  return std::nullopt;
}

}  // namespace nimbra
