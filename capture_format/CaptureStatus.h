#pragma once

#include <string_view>

namespace nimbra {

// Where capture stands: set by the engine's tunnel manager, mirrored and shown by the application.
// It lives here, below both, so that the window can read the model's status without reading any
// of the engine. The manager sets only disconnected, connecting, connected and disconnecting;
// invalid and reasserting exist for the application's status texts.
enum class CaptureStatus { invalid, disconnected, connecting, connected, reasserting, disconnecting };

constexpr std::string_view to_string(CaptureStatus status) {
  switch (status) {
    case CaptureStatus::invalid: return "invalid";
    case CaptureStatus::disconnected: return "disconnected";
    case CaptureStatus::connecting: return "connecting";
    case CaptureStatus::connected: return "connected";
    case CaptureStatus::reasserting: return "reasserting";
    case CaptureStatus::disconnecting: return "disconnecting";
  }
  return "invalid";
}

}  // namespace nimbra
