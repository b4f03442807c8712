#include "engine/tls/UpstreamSessionCache.h"

#include "platform/Text.h"

namespace nimbra::tls {

UpstreamSessionCache& UpstreamSessionCache::shared() {
  static UpstreamSessionCache cache;
  return cache;
}

std::string UpstreamSessionCache::keyOf(std::string_view host, std::uint16_t port, std::string_view verifiedName) {
  // Neither a host nor a verified name can hold a line feed, so the key is unambiguous.
  return asciiLowercased(host) + '\n' + std::to_string(port) + '\n' + asciiLowercased(verifiedName);
}

SslSessionPtr UpstreamSessionCache::find(std::string_view host, std::uint16_t port, std::string_view verifiedName,
                                         std::time_t now) {
  const std::string key = keyOf(host, port, verifiedName);
  std::lock_guard lock(mutex_);
  const auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  const auto entry = found->second;
  SSL_SESSION* session = entry->session.get();
  const std::time_t expires = static_cast<std::time_t>(SSL_SESSION_get_time(session)) + SSL_SESSION_get_timeout(session);
  if (SSL_SESSION_is_resumable(session) != 1 || now >= expires) {
    index_.erase(found);
    entries_.erase(entry);
    return nullptr;
  }
  entries_.splice(entries_.begin(), entries_, entry);
  return retained(session);
}

void UpstreamSessionCache::store(std::string_view host, std::uint16_t port, std::string_view verifiedName,
                                 SSL_SESSION* session) {
  if (!session || SSL_SESSION_is_resumable(session) != 1) return;
  std::string key = keyOf(host, port, verifiedName);
  SslSessionPtr retiredSession;  // freed after the lock
  std::lock_guard lock(mutex_);
  if (const auto found = index_.find(key); found != index_.end()) {
    retiredSession = std::move(found->second->session);
    found->second->session = retained(session);
    entries_.splice(entries_.begin(), entries_, found->second);
    return;
  }
  entries_.push_front(Entry{key, retained(session)});
  index_.emplace(std::move(key), entries_.begin());
  if (entries_.size() > kCapacity) {
    index_.erase(entries_.back().key);
    retiredSession = std::move(entries_.back().session);
    entries_.pop_back();
  }
}

void UpstreamSessionCache::clear() {
  std::list<Entry> retired;
  std::lock_guard lock(mutex_);
  index_.clear();
  retired.swap(entries_);
}

std::size_t UpstreamSessionCache::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace nimbra::tls
