#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "engine/LocalProxyConfiguration.h"

namespace nimbra {

class TunnelError;

// What the tunnel manager needs of the proxy server. Every operation hands its work to the
// server's own queue, so operations run in call order; completions run on that queue, never on
// the caller's thread.
class TunnelProxyServer {
 public:
  using StartCompletion = std::function<void(std::optional<TunnelError>)>;
  using ClearCompletion = std::function<void(std::optional<TunnelError>)>;

  virtual ~TunnelProxyServer() = default;

  // Ends whatever runs, then starts a run; the completion is called at most once (a run that is
  // stopped before it is listening never completes).
  virtual void start(const LocalProxyConfiguration& configuration, const std::filesystem::path& directory,
                     StartCompletion completion) = 0;
  virtual void stop(std::function<void()> completion) = 0;
  virtual void setPaused(bool paused, std::function<void()> completion) = 0;
  virtual void flush(std::function<void()> completion) = 0;
  // Empties the running capture file in place through its writer.
  virtual void clearCapture(ClearCompletion completion) = 0;

  virtual bool isRunning() const = 0;
  // Records the running writer could not write so far; 0 without a run.
  virtual std::uint64_t droppedEvents() const = 0;
};

}  // namespace nimbra
