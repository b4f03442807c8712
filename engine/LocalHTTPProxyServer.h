#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/LocalProxyConfiguration.h"
#include "engine/ProxyError.h"

namespace nimbra {

// The local HTTP/1.1 proxy on 127.0.0.1: accepts client connections, relays their traffic and
// records it through the capture writer of the current run.
//
// Every operation may be called from any thread; its work runs on the server's own engine thread,
// and so does its completion; client connections are served by a few threads of their own. A
// caller that wants the completion elsewhere wraps it (see `deliveredOn` in
// engine/CompletionDelivery.h for the main thread).
class LocalHTTPProxyServer {
 public:
  using ProxyError = nimbra::ProxyError;
  using StartCompletion = std::function<void(std::optional<ProxyError>)>;
  using Completion = std::function<void()>;
  using ClearCompletion = std::function<void(std::error_code)>;
  // Prepares the root certificate authority in the capture folder when decryption is on; returns
  // the failure's description, or nothing when the authority is ready.
  using CertificatePreparation = std::function<std::optional<std::string>(const std::filesystem::path& directory)>;

  LocalHTTPProxyServer();
  LocalHTTPProxyServer(const LocalHTTPProxyServer&) = delete;
  LocalHTTPProxyServer& operator=(const LocalHTTPProxyServer&) = delete;
  // Stops the current run (closing every connection and the writer) and ends the engine thread.
  ~LocalHTTPProxyServer();

  // Ends whatever runs, then starts a run for `configuration`, writing "capture-events.jsonl" in
  // `directory`. The completion is called once: no error when listening, or why not.
  void start(LocalProxyConfiguration configuration, std::filesystem::path directory, StartCompletion completion);
  void stop(Completion completion = {});
  // Closes the listener of the current run: new clients are refused at once, while the open
  // connections and the writer go on until `stop`. For a stop that first lets the writer's
  // backlog reach the file (flush) without taking on more meanwhile.
  void stopAccepting(Completion completion = {});
  // While paused no record is written or counted; traffic keeps flowing.
  void setPaused(bool paused, Completion completion = {});
  // Completes once every record handed over so far has been written and synchronized.
  void flush(Completion completion = {});
  // Empties the capture file of the current run (no error when there is no run).
  void clearCapture(ClearCompletion completion);

  // Used at start when the configuration turns decryption on.
  void setCertificatePreparation(CertificatePreparation preparation);

  // Looks up the addresses of an upstream host name, blocking; empty when it has none. The
  // system resolver unless replaced (tests map names to loopback addresses); nothing replaces it
  // for lookups already started.
  using HostResolver = std::function<std::vector<sockaddr_storage>(const std::string& host)>;
  void setHostResolver(HostResolver resolver);

  // True from the moment the listener is ready until the run ends. Safe from any thread.
  bool isRunning() const;
  // Client connections open right now. Safe from any thread.
  std::size_t openConnectionCount() const;
  // Records the current run's writer has dropped so far (0 without a run). Safe from any thread.
  std::uint64_t droppedEvents() const;

 private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace nimbra
