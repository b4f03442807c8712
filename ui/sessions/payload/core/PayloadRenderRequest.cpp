#include "ui/sessions/payload/core/PayloadRenderRequest.h"

std::size_t std::hash<nimbra::PayloadRenderRequest>::operator()(
    const nimbra::PayloadRenderRequest& request) const noexcept {
  std::size_t seed = std::hash<std::string>{}(request.payloadID);
  const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  mix(std::hash<std::int64_t>{}(request.contentVersion));
  mix(static_cast<std::size_t>(request.presentation));
  mix(request.usesDarkAppearance ? 1 : 2);
  mix(std::hash<std::string>{}(request.searchQuery));
  mix(std::hash<std::string>{}(request.language));
  return seed;
}
