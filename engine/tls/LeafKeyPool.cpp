#include "engine/tls/LeafKeyPool.h"

#include "engine/tls/CertificateIssuer.h"

namespace nimbra::tls {

LeafKeyPool& LeafKeyPool::shared() {
  static LeafKeyPool pool;
  return pool;
}

LeafKeyPool::LeafKeyPool(std::size_t readyKeys) : readyKeys_(readyKeys) {}

LeafKeyPool::~LeafKeyPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

EvpPkeyPtr LeafKeyPool::take() {
  {
    std::lock_guard lock(mutex_);
    if (!worker_.joinable() && readyKeys_ > 0 && !stopping_) worker_ = std::thread([this] { fill(); });
    if (!ready_.empty()) {
      EvpPkeyPtr key = std::move(ready_.front());
      ready_.pop_front();
      wake_.notify_all();
      return key;
    }
  }
  wake_.notify_all();
  return makeRsaKey();
}

void LeafKeyPool::setReadyKeys(std::size_t readyKeys) {
  {
    std::lock_guard lock(mutex_);
    readyKeys_ = readyKeys;
    while (ready_.size() > readyKeys_) ready_.pop_back();
  }
  wake_.notify_all();
}

std::size_t LeafKeyPool::readyCount() {
  std::lock_guard lock(mutex_);
  return ready_.size();
}

void LeafKeyPool::fill() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (ready_.size() >= readyKeys_) {
      wake_.wait(lock, [this] { return stopping_ || ready_.size() < readyKeys_; });
      continue;
    }
    lock.unlock();
    EvpPkeyPtr key = makeRsaKey();
    lock.lock();
    if (!key) break;  // the library cannot make keys: take() makes (and reports) its own
    if (ready_.size() < readyKeys_) ready_.push_back(std::move(key));
  }
}

}  // namespace nimbra::tls
