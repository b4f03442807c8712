#include "engine/HostNameLookup.h"

#include <system_error>

namespace nimbra {

HostNameLookup::HostNameLookup(std::size_t maximumThreads, Resolver resolver)
    : maximumThreads_(maximumThreads), resolver_(std::move(resolver)) {}

HostNameLookup::~HostNameLookup() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queued_.clear();
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void HostNameLookup::setResolver(Resolver resolver) {
  std::lock_guard lock(mutex_);
  resolver_ = std::move(resolver);
}

void HostNameLookup::lookup(const std::string& host, Completion completion) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  auto [entry, isNew] = waiting_.try_emplace(host);
  entry->second.push_back(std::move(completion));
  if (!isNew) return;  // joins the lookup of the same name already queued or running
  queued_.push_back(host);
  // Each idle thread takes one queued name; when there are more names than that, one more thread.
  if (queued_.size() > idleThreads_ && threads_.size() < maximumThreads_) {
    try {
      threads_.emplace_back([this] { run(); });
      return;
    } catch (const std::system_error&) {
      // No thread to be had now: the name waits for a running one, and its connections for
      // their own time limit.
    }
  }
  wake_.notify_one();
}

std::size_t HostNameLookup::threadCount() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void HostNameLookup::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idleThreads_;
    wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    --idleThreads_;
    if (stopping_) return;
    const std::string host = std::move(queued_.front());
    queued_.pop_front();
    const Resolver resolver = resolver_;
    lock.unlock();
    const Addresses addresses = resolver(host);
    lock.lock();
    // Whoever asked for this name while it was being resolved gets this answer too.
    auto node = waiting_.extract(host);
    lock.unlock();
    if (!node.empty()) {
      for (const auto& completion : node.mapped()) completion(addresses);
    }
    lock.lock();
  }
}

}  // namespace nimbra
