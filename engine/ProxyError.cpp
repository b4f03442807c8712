#include "engine/ProxyError.h"

#include "localization/Localization.h"

namespace nimbra {

ProxyError ProxyError::listenerFailed(std::string description) {
  return ProxyError(Kind::listenerFailed, std::move(description), {});
}

ProxyError ProxyError::certificatePreparationFailed(std::string description) {
  return ProxyError(Kind::certificatePreparationFailed, std::move(description), {});
}

ProxyError ProxyError::invalidPort() { return ProxyError(Kind::invalidPort, {}, {}); }

ProxyError ProxyError::system(std::error_code error) { return ProxyError(Kind::system, error.message(), error); }

std::string ProxyError::localizedDescription() const {
  switch (kind_) {
    case Kind::listenerFailed: return localizedFormat("无法启动本地代理：%@", detail_);
    case Kind::certificatePreparationFailed: return localizedFormat("MITM 证书准备失败：%@", detail_);
    case Kind::invalidPort: return localized("本地代理端口无效。");
    // Looked up again, so an error of the engine's own (a capture file that is no regular file)
    // speaks the current language.
    case Kind::system: return systemError_ ? systemError_.message() : detail_;
  }
  return detail_;
}

std::string_view to_string(ProxyError::Kind kind) {
  switch (kind) {
    case ProxyError::Kind::listenerFailed: return "listenerFailed";
    case ProxyError::Kind::certificatePreparationFailed: return "certificatePreparationFailed";
    case ProxyError::Kind::invalidPort: return "invalidPort";
    case ProxyError::Kind::system: return "system";
  }
  return "system";
}

}  // namespace nimbra
