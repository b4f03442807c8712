#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engine/TunnelManager.h"

namespace nimbra::testing {

// A proxy server whose queue is the test itself: each call is recorded and its completion
// waits until the test lets the server answer.
class ScriptedProxyServer final : public TunnelProxyServer {
 public:
  void start(const LocalProxyConfiguration& configuration, const std::filesystem::path& directory,
             StartCompletion completion) override {
    starts.push_back({configuration, directory});
    startCompletions.push_back(std::move(completion));
  }
  void stop(std::function<void()> completion) override {
    ++stops;
    stopCompletions.push_back(std::move(completion));
  }
  void setPaused(bool paused, std::function<void()> completion) override {
    pauses.push_back(paused);
    completion();
  }
  void flush(std::function<void()> completion) override {
    ++flushes;
    completion();
  }
  void clearCapture(ClearCompletion completion) override {
    ++clears;
    completion(std::nullopt);
  }
  bool isRunning() const override { return false; }
  std::uint64_t droppedEvents() const override { return dropped; }

  void answerStart(std::size_t index, std::optional<TunnelError> error = std::nullopt) {
    startCompletions.at(index)(std::move(error));
  }
  void answerStop(std::size_t index) { stopCompletions.at(index)(); }

  struct Start {
    LocalProxyConfiguration configuration;
    std::filesystem::path directory;
  };
  std::vector<Start> starts;
  std::vector<StartCompletion> startCompletions;
  std::vector<std::function<void()>> stopCompletions;
  int stops = 0;
  int flushes = 0;
  int clears = 0;
  std::vector<bool> pauses;
  std::uint64_t dropped = 0;
};

}  // namespace nimbra::testing
