#include "records/http/HTTPTransactionCache.h"

#include "records/http/HTTPStreamParser.h"

namespace nimbra {
namespace {

const SharedHTTPTransactions& noTransactions() {
  static const SharedHTTPTransactions empty = std::make_shared<const HTTPTransactionCacheEntry>();
  return empty;
}

}  // namespace

HTTPTransactionCache& HTTPTransactionCache::shared() {
  static HTTPTransactionCache cache;
  return cache;
}

SharedHTTPTransactions HTTPTransactionCache::find(const std::string& key) {
  const std::lock_guard lock(mutex_);
  const auto slot = slots_.find(key);
  if (slot == slots_.end()) return nullptr;
  order_.splice(order_.begin(), order_, slot->second.position);
  return slot->second.entry;
}

void HTTPTransactionCache::store(const std::string& key, SharedHTTPTransactions entry) {
  const std::lock_guard lock(mutex_);
  if (const auto slot = slots_.find(key); slot != slots_.end()) {
    slot->second.entry = std::move(entry);
    order_.splice(order_.begin(), order_, slot->second.position);
    return;
  }
  order_.push_front(key);
  slots_.emplace(key, Slot{std::move(entry), order_.begin()});
  while (slots_.size() > countLimit_) {
    slots_.erase(order_.back());
    order_.pop_back();
  }
}

std::size_t HTTPTransactionCache::size() const {
  const std::lock_guard lock(mutex_);
  return slots_.size();
}

void HTTPTransactionCache::clear() {
  const std::lock_guard lock(mutex_);
  slots_.clear();
  order_.clear();
}

SharedHTTPTransactions httpTransactions(const CaptureSession& session, std::stop_token stop,
                                        HTTPTransactionCache& cache) {
  if (stop.stop_requested()) return noTransactions();
  const auto key = session.httpTransactionCacheKey();
  if (auto cached = cache.find(key)) return cached;
  const auto streams = session.httpStreams();
  auto parsed = std::make_shared<HTTPTransactionCacheEntry>();
  parsed->transactions = parseHTTPTransactions(streams.request.span(), streams.response.span(), streams.truncated, stop);
  if (stop.stop_requested()) return noTransactions();
  SharedHTTPTransactions entry = std::move(parsed);
  cache.store(key, entry);
  return entry;
}

}  // namespace nimbra
