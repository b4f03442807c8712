#include "engine/TunnelLocalProxyServer.h"

#include <cstdio>
#include <cstdlib>

#include "capture_format/CaptureFileFormat.h"
#include "engine/TunnelManager.h"

namespace nimbra {

void TunnelLocalProxyServer::start(const LocalProxyConfiguration& configuration, const std::filesystem::path& directory,
                                   StartCompletion completion) {
  captureFile_ = directory / std::string(kCaptureFileName);
  server_.start(configuration, directory, [completion = std::move(completion)](std::optional<ProxyError> error) {
    if (!error) return completion(std::nullopt);
    completion(TunnelError::passedOn<ProxyError>(std::move(*error),
                                                 [](const ProxyError& e) { return e.localizedDescription(); }));
  });
}

void TunnelLocalProxyServer::stop(std::function<void()> completion) { server_.stop(std::move(completion)); }

void TunnelLocalProxyServer::setPaused(bool paused, std::function<void()> completion) {
  server_.setPaused(paused, std::move(completion));
}

void TunnelLocalProxyServer::flush(std::function<void()> completion) { server_.flush(std::move(completion)); }

void TunnelLocalProxyServer::clearCapture(ClearCompletion completion) {
  server_.clearCapture([completion = std::move(completion), file = captureFile_](std::error_code error) {
    if (!error) return completion(std::nullopt);
    completion(TunnelError::fileSystem(error, file));
  });
}

TunnelManager& TunnelManager::shared() {
  static TunnelManager manager = [] {
    auto executor = installedMainThreadExecutor();
    if (!executor) {
      std::fputs("TunnelManager::shared() used before installMainThreadExecutor()\n", stderr);
      std::abort();
    }
    return TunnelManager(std::move(executor), std::make_unique<TunnelLocalProxyServer>());
  }();
  return manager;
}

}  // namespace nimbra
