#pragma once

#include <optional>
#include <string_view>

namespace nimbra {

// What is recorded of a connection, stored and written by its name.
enum class CaptureAction { full, metadata, none };

constexpr std::string_view to_string(CaptureAction action) {
  switch (action) {
    case CaptureAction::full: return "full";
    case CaptureAction::metadata: return "metadata";
    case CaptureAction::none: return "none";
  }
  return "full";
}

constexpr std::optional<CaptureAction> captureActionFromString(std::string_view name) {
  if (name == "full") return CaptureAction::full;
  if (name == "metadata") return CaptureAction::metadata;
  if (name == "none") return CaptureAction::none;
  return std::nullopt;
}

}  // namespace nimbra
