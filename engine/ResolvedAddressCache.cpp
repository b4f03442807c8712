#include "engine/ResolvedAddressCache.h"

#include <algorithm>

namespace nimbra {

ResolvedAddressCache& ResolvedAddressCache::shared() {
  static ResolvedAddressCache cache;
  return cache;
}

std::string ResolvedAddressCache::keyOf(std::string_view host, std::uint16_t port) {
  std::string key(host);
  key.push_back('\n');  // never part of a host name the request head accepts
  key.append(std::to_string(port));
  return key;
}

std::optional<DirectTCP::ResolvedAddresses> ResolvedAddressCache::find(std::string_view host, std::uint16_t port,
                                                                       Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(keyOf(host, port));
  if (it == entries_.end()) return std::nullopt;
  if (it->second.expires <= now) {
    entries_.erase(it);
    return std::nullopt;
  }
  return it->second.addresses;
}

void ResolvedAddressCache::store(std::string_view host, std::uint16_t port, DirectTCP::ResolvedAddresses addresses,
                                 Clock::time_point now) {
  if (addresses.empty()) return;
  std::lock_guard lock(mutex_);
  std::string key = keyOf(host, port);
  if (!entries_.contains(key)) makeRoom(now);
  entries_.insert_or_assign(std::move(key), Entry{std::move(addresses), now + kLifetime});
}

// With mutex_ held: drops the expired answers, then, while still full, the one expiring first.
void ResolvedAddressCache::makeRoom(Clock::time_point now) {
  if (entries_.size() < kCapacity) return;
  std::erase_if(entries_, [now](const auto& entry) { return entry.second.expires <= now; });
  while (entries_.size() >= kCapacity) {
    entries_.erase(std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.expires < b.second.expires;
    }));
  }
}

void ResolvedAddressCache::forget(std::string_view host, std::uint16_t port) {
  std::lock_guard lock(mutex_);
  entries_.erase(keyOf(host, port));
}

void ResolvedAddressCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::size_t ResolvedAddressCache::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace nimbra
