#pragma once

#include "engine/LocalHTTPProxyServer.h"
#include "engine/TunnelProxyServer.h"

namespace nimbra {

// The tunnel manager's proxy server: the process's local HTTP proxy, its errors passed on with
// their own type (`LocalHTTPProxyServer::ProxyError`, or the file system's `std::error_code`
// from clearing).
class TunnelLocalProxyServer final : public TunnelProxyServer {
 public:
  void start(const LocalProxyConfiguration& configuration, const std::filesystem::path& directory,
             StartCompletion completion) override;
  void stop(std::function<void()> completion) override;
  void setPaused(bool paused, std::function<void()> completion) override;
  void flush(std::function<void()> completion) override;
  void clearCapture(ClearCompletion completion) override;
  bool isRunning() const override { return server_.isRunning(); }
  std::uint64_t droppedEvents() const override { return server_.droppedEvents(); }

  LocalHTTPProxyServer& server() { return server_; }

 private:
  LocalHTTPProxyServer server_;
  // The file the last start wrote to, named when emptying it fails. Set and read on the
  // manager's thread.
  std::filesystem::path captureFile_;
};

}  // namespace nimbra
