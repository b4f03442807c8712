#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/FileDescriptor.h"

namespace nimbra::testing {

// A socket listening on 127.0.0.1 at a free port, and a thread that takes its connections one at
// a time: each gets 10-second send and receive time-outs, goes to `handle`, and is closed after
// it. SIGPIPE is ignored, since a peer that already left must not end the test. The destructor
// stops the thread (it looks for new connections every 50 ms); an owner whose `handle` uses its
// other members declares the loop last, so it stops first.
class LoopbackAcceptLoop {
 public:
  // Throws std::runtime_error ("<name>: cannot listen") when no socket can listen.
  LoopbackAcceptLoop(const std::string& name, std::function<void(int fd)> handle);
  ~LoopbackAcceptLoop();
  LoopbackAcceptLoop(const LoopbackAcceptLoop&) = delete;
  LoopbackAcceptLoop& operator=(const LoopbackAcceptLoop&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void run();

  std::function<void(int fd)> handle_;
  FileDescriptor listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace nimbra::testing
