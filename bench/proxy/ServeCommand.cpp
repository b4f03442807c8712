#include <signal.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <string_view>

#include "capture_format/CaptureAction.h"
#include "engine/CaptureRuleParser.h"
#include "engine/LocalHTTPProxyServer.h"
#include "TunnelManagerServe.h"
#include "bench/proxy/HttpsLoad.h"

namespace nimbra::bench {

int runServe(int argc, char** argv) {
  if (argc == 1 && std::string_view(argv[0]) == "--tunnel-manager") return serveThroughTunnelManager();
  LocalProxyConfiguration configuration;
  configuration.port = 0;
  std::string directory;
  for (int i = 0; i < argc; i += 2) {
    const std::string_view option = argv[i];
    // Flags without a value.
    if (option == "--mitm" || option == "--ephemeral-ca") {
      if (option == "--mitm") configuration.enableMITM = true;
      if (option == "--ephemeral-ca") useEphemeralRootCertificateStore();
      --i;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s needs a value\n", argv[i]);
      return 2;
    }
    const std::string value = argv[i + 1];
    if (option == "--allow") {
      configuration.mitmAllowlist.push_back(value);
    } else if (option == "--bypass") {
      configuration.mitmBypassList.push_back(value);
    } else if (option == "--port") {
      const unsigned long port = std::stoul(value);
      configuration.port = port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
    } else if (option == "--dir") {
      directory = value;
    } else if (option == "--default-action") {
      if (!captureActionFromString(value)) {
        std::fprintf(stderr, "--default-action must be full, metadata or none\n");
        return 2;
      }
      configuration.defaultCaptureAction = value;
    } else if (option == "--rules") {
      std::ifstream in(value);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", value.c_str());
        return 2;
      }
      std::stringstream text;
      text << in.rdbuf();
      auto parsed = parseCaptureRules(text.str());
      if (!parsed.ok()) {
        std::fprintf(stderr, "%s\n", parsed.error->localizedDescription().c_str());
        return 2;
      }
      configuration.captureRules = std::move(parsed.rules);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (directory.empty() || configuration.port == 0) {
    std::fprintf(stderr, "serve needs --port P (1-65535) and --dir D\n");
    return 2;
  }

  // Block the stop signals before any thread exists, so only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  LocalHTTPProxyServer server;
  std::promise<std::optional<ProxyError>> started;
  server.start(configuration, directory, [&](std::optional<ProxyError> error) { started.set_value(error); });
  if (const auto error = started.get_future().get()) {
    std::fprintf(stderr, "%s\n", error->localizedDescription().c_str());
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(configuration.port));
  std::fflush(stdout);

  int received = 0;
  sigwait(&stopSignals, &received);

  // New clients are refused from here on: under load the flush below may take a while, and a
  // stopping server must not keep taking work meanwhile.
  std::promise<void> closed;
  server.stopAccepting([&] { closed.set_value(); });
  closed.get_future().wait();
  // Everything recorded so far reaches the file before the count is read and the writer closes.
  std::promise<void> flushed;
  server.flush([&] { flushed.set_value(); });
  flushed.get_future().wait();
  const auto dropped = server.droppedEvents();
  std::promise<void> stopped;
  server.stop([&] { stopped.set_value(); });
  stopped.get_future().wait();
  std::printf("dropped events: %llu\n", static_cast<unsigned long long>(dropped));
  std::fflush(stdout);
  return 0;
}

}  // namespace nimbra::bench
