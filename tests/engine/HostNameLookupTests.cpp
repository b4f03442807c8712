#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "engine/HostNameLookup.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;

// A resolver whose names answer only once released, counting its calls per name.
class ControlledResolver {
 public:
  HostNameLookup::Resolver resolver() {
    return [this](const std::string& host) {
      std::unique_lock lock(mutex_);
      ++calls_[host];
      released_.notify_all();
      released_.wait(lock, [&] { return answering_.contains(host); });
      sockaddr_storage address{};
      address.ss_family = AF_INET;
      return HostNameLookup::Addresses{address};
    };
  }

  void release(const std::string& host) {
    std::lock_guard lock(mutex_);
    answering_.insert(host);
    released_.notify_all();
  }

  // Calls of the resolver for `host` so far, once at least `atLeast` have begun (or after a while).
  int calls(const std::string& host, int atLeast = 0) {
    std::unique_lock lock(mutex_);
    released_.wait_for(lock, 5s, [&] { return calls_[host] >= atLeast; });
    return calls_[host];
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> answering_;
  std::map<std::string, int> calls_;
};

// Counts completions and lets a test wait for a number of them.
class Completions {
 public:
  HostNameLookup::Completion completion() {
    return [this](const HostNameLookup::Addresses& addresses) {
      std::lock_guard lock(mutex_);
      if (addresses.size() == 1) ++count_;
      changed_.notify_all();
    };
  }

  bool waitFor(int count, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return count_ >= count; });
  }

  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(HostNameLookup, LookupsOfAStuckNameShareOneCallAndHoldUpNoOtherName) {
  ControlledResolver resolver;
  Completions stuck, fast;
  HostNameLookup lookup(8, resolver.resolver());
  for (int i = 0; i < 64; ++i) lookup.lookup("stuck.test", stuck.completion());
  resolver.release("fast.test");
  lookup.lookup("fast.test", fast.completion());
  EXPECT_TRUE(fast.waitFor(1));
  EXPECT_EQ(stuck.count(), 0);
  EXPECT_EQ(resolver.calls("stuck.test", 1), 1);
  EXPECT_EQ(lookup.threadCount(), 2u);

  resolver.release("stuck.test");
  EXPECT_TRUE(stuck.waitFor(64));
  // A later lookup asks the resolver again: answers are shared, never kept.
  lookup.lookup("stuck.test", stuck.completion());
  EXPECT_TRUE(stuck.waitFor(65));
  EXPECT_EQ(resolver.calls("stuck.test", 2), 2);
}

TEST(HostNameLookup, DistinctStuckNamesUseUpToTheThreadLimitAndTheRestWait) {
  ControlledResolver resolver;
  Completions done;
  HostNameLookup lookup(2, resolver.resolver());
  lookup.lookup("a.test", done.completion());
  lookup.lookup("b.test", done.completion());
  lookup.lookup("c.test", done.completion());
  resolver.release("c.test");
  EXPECT_FALSE(done.waitFor(1, 200ms)) << "both threads are held by names that do not answer";
  EXPECT_EQ(lookup.threadCount(), 2u);
  resolver.release("a.test");
  EXPECT_TRUE(done.waitFor(2));
  resolver.release("b.test");
  EXPECT_TRUE(done.waitFor(3));
}

}  // namespace
}  // namespace nimbra
