#pragma once

#include <sys/socket.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace nimbra {

// Name lookups for upstream connections, on threads of their own.
//
// The system resolver blocks for as long as the name servers take and cannot be interrupted, so
// a lookup runs on a thread that serves nothing else, and the connection waiting for it keeps its
// own time limit (it gives up after the connect time-out; the thread finishes the call when the
// resolver's own time-outs end it). Lookups of one name that overlap share a single resolver
// call, so any number of connections to a slow or dead name hold one thread. Threads are started
// when every running one is busy, up to `maximumThreads`; only that many distinct slow names at
// once can make a further lookup wait. (The resolver's own asynchronous interface, getaddrinfo_a,
// runs the same blocking calls on a pool of its own that cannot be sized per name and whose
// answers arrive through signals or threads of its choosing; it would add nothing.)
class HostNameLookup {
 public:
  using Addresses = std::vector<sockaddr_storage>;
  // Blocking: the addresses of a host, in the order to try them; empty when it has none.
  using Resolver = std::function<Addresses(const std::string& host)>;
  // Runs on a lookup thread; hands the result on without blocking.
  using Completion = std::function<void(const Addresses&)>;

  HostNameLookup(std::size_t maximumThreads, Resolver resolver);
  // Waits for the resolver calls in progress; lookups not started yet are dropped uncalled.
  ~HostNameLookup();
  HostNameLookup(const HostNameLookup&) = delete;
  HostNameLookup& operator=(const HostNameLookup&) = delete;

  // Used for lookups that start from now on (tests map names to loopback addresses).
  void setResolver(Resolver resolver);
  void lookup(const std::string& host, Completion completion);
  // Threads started so far.
  std::size_t threadCount() const;

 private:
  void run();

  const std::size_t maximumThreads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  Resolver resolver_;
  // Names waiting for a thread, and everyone waiting per name, queued or in progress.
  std::deque<std::string> queued_;
  std::unordered_map<std::string, std::vector<Completion>> waiting_;
  std::size_t idleThreads_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace nimbra
