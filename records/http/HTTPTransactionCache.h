#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/CaptureSession.h"
#include "records/http/NimbraHTTPTransaction.h"

namespace nimbra {

// The parsed transactions of one session's streams, shared between the cache and its readers.
struct HTTPTransactionCacheEntry {
  std::vector<NimbraHTTPTransaction> transactions;
};
using SharedHTTPTransactions = std::shared_ptr<const HTTPTransactionCacheEntry>;

// A process-wide cache of parsed transactions keyed by CaptureSession::httpTransactionCacheKey().
// It holds at most 128 entries and evicts the least recently used; safe from any thread. A missing
// entry only costs a new parse.
class HTTPTransactionCache {
 public:
  static constexpr std::size_t kCountLimit = 128;

  static HTTPTransactionCache& shared();

  explicit HTTPTransactionCache(std::size_t countLimit = kCountLimit) : countLimit_(countLimit) {}

  SharedHTTPTransactions find(const std::string& key);
  void store(const std::string& key, SharedHTTPTransactions entry);
  std::size_t size() const;
  void clear();

 private:
  using Order = std::list<std::string>;
  struct Slot {
    SharedHTTPTransactions entry;
    Order::iterator position;
  };

  mutable std::mutex mutex_;
  std::size_t countLimit_;
  Order order_;  // most recently used first
  std::unordered_map<std::string, Slot> slots_;
};

// The session's HTTP transactions (`CaptureSession.httpTransactions`): parsed from the plaintext
// streams once decrypted plaintext was recorded, else from the transport streams, and cached per
// session, stream sizes and truncation. Never null; empty when `stop` was requested before the
// lookup or during the parse (nothing is stored then), or when the streams hold no HTTP.
SharedHTTPTransactions httpTransactions(const CaptureSession& session, std::stop_token stop = {},
                                        HTTPTransactionCache& cache = HTTPTransactionCache::shared());

}  // namespace nimbra
