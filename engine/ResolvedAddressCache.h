#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/DirectTCP.h"

namespace nimbra {

// The resolver's recent answers, so that a browser's many connections to one host go through
// the resolver (and the thread hop it needs, as it blocks) once a minute instead of every time.
// Answers live as long as browsers keep them in their own caches, so a proxy in between changes
// nothing a user would notice; an answer whose addresses all failed is forgotten at once, and
// failed resolutions are never kept. Bounded; when full, the answer closest to expiring goes
// first. Shared by every serving thread.
class ResolvedAddressCache {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kCapacity = 256;
  static constexpr std::chrono::seconds kLifetime{60};

  static ResolvedAddressCache& shared();

  // The addresses stored for `host` and `port`, when they are still fresh at `now`.
  std::optional<DirectTCP::ResolvedAddresses> find(std::string_view host, std::uint16_t port, Clock::time_point now);
  // Keeps a non-empty answer until `now` + kLifetime, replacing an earlier one.
  void store(std::string_view host, std::uint16_t port, DirectTCP::ResolvedAddresses addresses, Clock::time_point now);
  void forget(std::string_view host, std::uint16_t port);
  void clear();
  std::size_t size();

 private:
  struct Entry {
    DirectTCP::ResolvedAddresses addresses;
    Clock::time_point expires;
  };
  static std::string keyOf(std::string_view host, std::uint16_t port);
  void makeRoom(Clock::time_point now);

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace nimbra
