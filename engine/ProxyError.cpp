#include "engine/ProxyError.h"

#include <cerrno>

#include "capture_format/CaptureFileFormat.h"
#include "engine/CaptureFileError.h"
#include "engine/PathRefusalText.h"
#include "localization/Localization.h"

namespace nimbra {
namespace {

// Why the listener could not be made, in the interface language: the port taken by another
// program is the usual case; any other by its number, not in the system's English.
std::string listenerReason(int systemError, std::uint16_t port) {
  switch (systemError) {
    case EADDRINUSE: return localizedFormat("端口 %@ 已被其他程序占用", port);
    case EACCES:
    case EPERM: return localizedFormat("没有使用端口 %@ 的权限", port);
    default: return localizedFormat("在端口 %1$@ 上监听时出错，错误号 %2$@", port, systemError);
  }
}

}  // namespace

ProxyError ProxyError::listenerFailed(std::string description) {
  return ProxyError(Kind::listenerFailed, std::move(description), {});
}

ProxyError ProxyError::listenerFailed(int systemError, std::uint16_t port) {
  ProxyError error(Kind::listenerFailed, {}, {systemError, std::generic_category()});
  error.port_ = port;
  return error;
}

ProxyError ProxyError::captureFile(const std::filesystem::path& folder, std::error_code error, PathRefusal refused) {
  ProxyError failure(Kind::system, error.message(), error);
  failure.captureFolder_ = folder;
  if (error.category() != captureFileErrorCategory()) failure.refused_ = std::move(refused);
  return failure;
}

ProxyError ProxyError::certificatePreparationFailed(std::string description) {
  return ProxyError(Kind::certificatePreparationFailed, std::move(description), {});
}

ProxyError ProxyError::invalidPort() { return ProxyError(Kind::invalidPort, {}, {}); }

std::string ProxyError::localizedDescription() const {
  switch (kind_) {
    case Kind::listenerFailed:
      return localizedFormat("无法启动本地代理：%@", systemError_ ? listenerReason(systemError_.value(), port_) : detail_);
    case Kind::certificatePreparationFailed: return localizedFormat("MITM 证书准备失败：%@", detail_);
    case Kind::invalidPort: return localized("本地代理端口无效。");
    // Looked up again, so an error of the engine's own (a capture file that is no regular file)
    // speaks the current language.
    case Kind::system: {
      // The writer's own refusals speak the interface language; every other error comes with the
      // part refused, so the system's English never stands here.
      if (!refused_) return systemError_.message();
      const auto file = captureFolder_ / std::string(kCaptureFileName);
      if (refused_->where == file)
        return localizedFormat("无法写入抓包文件“%1$@”：%2$@。", PathRefusalText::displayedPath(file),
                               PathRefusalText::reason(*refused_, file));
      return localizedFormat("无法使用 Nimbra Zorve 的数据文件夹“%1$@”：%2$@。", PathRefusalText::displayedPath(captureFolder_),
                             PathRefusalText::reason(*refused_, captureFolder_));
    }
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
