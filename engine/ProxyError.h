#pragma once

#include <string>
#include <system_error>

namespace nimbra {

// Why the local proxy server could not start, with the text the user is shown.
class ProxyError {
 public:
  enum class Kind {
    listenerFailed,                // the listening socket could not bind or listen
    certificatePreparationFailed,  // the root certificate authority for decryption is not ready
    invalidPort,                   // port 0
    system,                        // the capture folder or file, or the socket itself: the system's error as is,
                                   // or the capture writer's own refusal (CaptureFileError), localized
  };

  static ProxyError listenerFailed(std::string description);
  static ProxyError certificatePreparationFailed(std::string description);
  static ProxyError invalidPort();
  static ProxyError system(std::error_code error);

  Kind kind() const { return kind_; }
  // The carried description (listener and certificate failures).
  const std::string& detail() const { return detail_; }
  std::error_code systemError() const { return systemError_; }

  // The message in the current interface language.
  std::string localizedDescription() const;

 private:
  ProxyError(Kind kind, std::string detail, std::error_code error)
      : kind_(kind), detail_(std::move(detail)), systemError_(error) {}

  Kind kind_;
  std::string detail_;
  std::error_code systemError_;
};

std::string_view to_string(ProxyError::Kind kind);

}  // namespace nimbra
