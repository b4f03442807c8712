#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/PathRefusal.h"

namespace nimbra {

// Why the local proxy server could not start, with the text the user is shown.
class ProxyError {
 public:
  enum class Kind {
    listenerFailed,                // the listening socket could not bind or listen
    certificatePreparationFailed,  // the root certificate authority for decryption is not ready
    invalidPort,                   // port 0
    system,                        // the capture folder or file: the part refused and why, or the capture
                                   // writer's own refusal (CaptureFileError), localized
  };

  static ProxyError listenerFailed(std::string description);
  // The listening socket on `port` could not be made, bound or listened on: the system's error.
  static ProxyError listenerFailed(int systemError, std::uint16_t port);
  static ProxyError certificatePreparationFailed(std::string description);
  static ProxyError invalidPort();
  // The capture file in `folder` could not be opened; `refused` names the part and why (the
  // folder's check, or the file itself), for the words the user is shown.
  static ProxyError captureFile(const std::filesystem::path& folder, std::error_code error, PathRefusal refused);

  Kind kind() const { return kind_; }
  // The carried description (listener and certificate failures).
  const std::string& detail() const { return detail_; }
  std::error_code systemError() const { return systemError_; }
  // The port a listener failure was about.
  std::uint16_t port() const { return port_; }

  // The message in the current interface language.
  std::string localizedDescription() const;

 private:
  ProxyError(Kind kind, std::string detail, std::error_code error)
      : kind_(kind), detail_(std::move(detail)), systemError_(error) {}

  Kind kind_;
  std::string detail_;
  std::error_code systemError_;
  std::uint16_t port_ = 0;
  // The capture folder and what was refused on the way to its file.
  std::filesystem::path captureFolder_;
  std::optional<PathRefusal> refused_;
};

std::string_view to_string(ProxyError::Kind kind);

}  // namespace nimbra
