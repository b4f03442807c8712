#pragma once

#include <string>
#include <utility>

namespace nimbra {

// Why a capture operation of the engine failed, in the terms the model acts on. The model words
// the failures it knows by kind; any other failure comes with the engine's own description.
struct CaptureTunnelError {
  enum class Kind {
    // A stop overtook the start before the local proxy was listening: nothing to tell the user.
    startCancelled,
    // The backup of the user's desktop proxy settings could not be written, so the desktop was left
    // as it was and the run was stopped.
    desktopProxyBackupNotStored,
    // Anything else; `description` says what, in the interface language.
    failed,
  };

  Kind kind = Kind::failed;
  std::string description;

  static CaptureTunnelError startCancelled() { return {Kind::startCancelled, {}}; }
  static CaptureTunnelError desktopProxyBackupNotStored() { return {Kind::desktopProxyBackupNotStored, {}}; }
  static CaptureTunnelError failed(std::string description) { return {Kind::failed, std::move(description)}; }

  friend bool operator==(const CaptureTunnelError&, const CaptureTunnelError&) = default;
};

}  // namespace nimbra
