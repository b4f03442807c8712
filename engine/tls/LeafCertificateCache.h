#pragma once

#include <cstddef>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "engine/tls/CertificateIssuer.h"

namespace nimbra::tls {

// The per-host certificates handed to clients, newest first. Not locked itself: the root
// certificate authority's process-wide lock guards it.
class LeafCertificateCache {
 public:
  static constexpr std::size_t kCapacity = 64;
  // A leaf that would expire within this margin is issued again rather than served.
  static constexpr long kRenewalMarginSeconds = 86'400;

  // New references to the cached leaf of `host` (ASCII case ignored). A leaf expiring before
  // now + margin is dropped and reported as a miss. A hit does not move the entry.
  std::optional<IssuedCertificate> find(std::string_view host, std::time_t now);

  // Adds at the head; beyond the capacity the entry inserted longest ago goes, however recently
  // it was used.
  void insert(std::string_view host, const IssuedCertificate& leaf);

  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string host;
    IssuedCertificate leaf;
    std::optional<std::time_t> expiry;
  };
  std::deque<Entry> entries_;
};

}  // namespace nimbra::tls
