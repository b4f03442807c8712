#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/tls/OpenSslHandles.h"

namespace nimbra::tls {

// RSA-2048 keys made ahead of need, so the first connection to a new host waits for a signature
// rather than for a key search (a hundred milliseconds and more). Every key is handed out once.
// A worker thread, started by the first request, keeps a few keys ready.
class LeafKeyPool {
 public:
  static constexpr std::size_t kDefaultReadyKeys = 4;

  static LeafKeyPool& shared();

  explicit LeafKeyPool(std::size_t readyKeys = kDefaultReadyKeys);
  ~LeafKeyPool();
  LeafKeyPool(const LeafKeyPool&) = delete;
  LeafKeyPool& operator=(const LeafKeyPool&) = delete;

  // A ready key when there is one, else a key made now; none only when key generation fails.
  EvpPkeyPtr take();

  // How many keys to keep ready (0: none, every key is made when asked for).
  void setReadyKeys(std::size_t readyKeys);
  std::size_t readyCount();

 private:
  void fill();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<EvpPkeyPtr> ready_;
  std::size_t readyKeys_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace nimbra::tls
