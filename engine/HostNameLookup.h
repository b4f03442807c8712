#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nimbra {

// Name lookups for upstream connections, on threads of their own.
//
// The system resolver blocks for as long as the name servers take and cannot be interrupted, so
// a lookup runs on a thread that serves nothing else, and the connection waiting for it keeps its
// own time limit (it gives up after its lookup time limit). Lookups of one name that overlap share
// a single resolver call, so any number of connections to a slow or dead name hold one thread;
// names that differ only in letter case are one name to the resolver, every other difference (a
// trailing dot above all) makes another. A lookup that every connection has given up on is
// dropped before it starts, and a call already running for it no longer counts against
// `maximumThreads`: it finishes on its thread when the resolver's own time-outs end it, while up
// to `maximumThreads` further threads serve the names connections still wait for. Abandoned calls
// have a bound of their own, a multiple of `maximumThreads`; only when that many hang at once must
// a new name wait for a thread. Nothing ever waits for a resolver call to end, so stopping never
// hangs on a stuck name.
// (The resolver's own asynchronous interface, getaddrinfo_a, runs the same blocking calls on a
// pool of its own that cannot be sized per name and whose answers arrive through signals or
// threads of its choosing; it would add nothing.)
class HostNameLookup {
 public:
  using Addresses = std::vector<sockaddr_storage>;
  // Blocking: the addresses of a host, in the order to try them; empty when it has none. A call
  // may outlive the lookup that made it, so a resolver owns whatever it uses.
  using Resolver = std::function<Addresses(const std::string& host)>;
  // Runs on a lookup thread, under the lookup's lock: hands the result on without blocking and
  // without calling back into the lookup.
  using Completion = std::function<void(const Addresses&)>;

  struct State;

  // One connection's wait for a lookup. Cancelling it (or letting it go) withdraws the
  // completion: it is never called after `cancel` returns.
  class Pending {
   public:
    Pending() = default;
    ~Pending() { cancel(); }
    Pending(Pending&& other) noexcept;
    Pending& operator=(Pending&& other) noexcept;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    void cancel();

   private:
    friend class HostNameLookup;
    Pending(std::weak_ptr<State> state, std::string name, std::uint64_t ticket)
        : state_(std::move(state)), name_(std::move(name)), ticket_(ticket) {}

    std::weak_ptr<State> state_;
    std::string name_;
    std::uint64_t ticket_ = 0;
  };

  HostNameLookup(std::size_t maximumThreads, Resolver resolver);
  // Drops every lookup and completion at once; resolver calls still running end on their own.
  ~HostNameLookup();
  HostNameLookup(const HostNameLookup&) = delete;
  HostNameLookup& operator=(const HostNameLookup&) = delete;

  // Used for lookups that start from now on (tests map names to loopback addresses).
  void setResolver(Resolver resolver);
  // The resolver is asked for `host` as written (by the first of the overlapping lookups of it):
  // the canonical form that rules compare (canonicalHost) drops a trailing dot, which would let
  // the resolver's search domains turn "intranet." into another host.
  [[nodiscard]] Pending lookup(const std::string& host, Completion completion);
  // Threads running now, idle or resolving.
  std::size_t threadCount() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace nimbra
