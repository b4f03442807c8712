#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "records/PayloadPresentation.h"

namespace nimbra {

// Everything a panel's shown result depends on; the key of its render cache. Any change of a
// field starts a new render (or finds an earlier one in the cache).
struct PayloadRenderRequest {
  std::string payloadID;
  std::int64_t contentVersion = 0;  // the payload's byte count: a growing payload renders again
  PayloadPresentation presentation = PayloadPresentation::parsed;
  bool usesDarkAppearance = false;
  std::string searchQuery;  // trimmed of white space and line breaks
  std::string language;

  bool operator==(const PayloadRenderRequest&) const = default;
};

}  // namespace nimbra

template <>
struct std::hash<nimbra::PayloadRenderRequest> {
  std::size_t operator()(const nimbra::PayloadRenderRequest& request) const noexcept;
};
