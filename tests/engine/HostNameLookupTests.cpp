#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "engine/HostNameLookup.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;

// A resolver whose names answer only once released, counting its calls per name. Its calls may
// outlive the lookup, so they share its state; everything is released when it goes.
class ControlledResolver {
 public:
  ~ControlledResolver() {
    std::lock_guard lock(state_->mutex);
    state_->releasedAll = true;
    state_->changed.notify_all();
  }

  HostNameLookup::Resolver resolver() {
    return [state = state_](const std::string& host) {
      std::unique_lock lock(state->mutex);
      ++state->calls[host];
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return state->releasedAll || state->answering.contains(host); });
      sockaddr_storage address{};
      address.ss_family = AF_INET;
      return HostNameLookup::Addresses{address};
    };
  }

  void release(const std::string& host) {
    std::lock_guard lock(state_->mutex);
    state_->answering.insert(host);
    state_->changed.notify_all();
  }

  // Calls of the resolver for `host` so far, once at least `atLeast` have begun (or after a while).
  int calls(const std::string& host, int atLeast = 0, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, limit, [&] { return state_->calls[host] >= atLeast; });
    return state_->calls[host];
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> answering;
    std::map<std::string, int> calls;
    bool releasedAll = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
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
  std::vector<HostNameLookup::Pending> pending;
  for (int i = 0; i < 64; ++i) pending.push_back(lookup.lookup("stuck.test", stuck.completion()));
  resolver.release("fast.test");
  pending.push_back(lookup.lookup("fast.test", fast.completion()));
  EXPECT_TRUE(fast.waitFor(1));
  EXPECT_EQ(stuck.count(), 0);
  EXPECT_EQ(resolver.calls("stuck.test", 1), 1);
  EXPECT_EQ(lookup.threadCount(), 2u);

  resolver.release("stuck.test");
  EXPECT_TRUE(stuck.waitFor(64));
  // A later lookup asks the resolver again: answers are shared, never kept.
  pending.push_back(lookup.lookup("stuck.test", stuck.completion()));
  EXPECT_TRUE(stuck.waitFor(65));
  EXPECT_EQ(resolver.calls("stuck.test", 2), 2);
}

// The resolver reads a name without regard to case: spellings that differ only in case share one
// call, for the name as the first of them wrote it. A trailing dot makes another name, looked up
// with its dot: "stuck.test." is that name alone, "stuck.test" one the search domains may extend.
TEST(HostNameLookup, NamesAreLookedUpAsWrittenAndShareACallOnlyAcrossLetterCase) {
  ControlledResolver resolver;
  Completions done;
  HostNameLookup lookup(8, resolver.resolver());
  std::vector<HostNameLookup::Pending> pending;
  for (const char* spelling : {"Stuck.Test", "Stuck.Test.", "STUCK.TEST", "stuck.test.", "stuck.test"}) {
    pending.push_back(lookup.lookup(spelling, done.completion()));
  }
  EXPECT_EQ(resolver.calls("Stuck.Test", 1), 1);
  EXPECT_EQ(resolver.calls("Stuck.Test.", 1), 1);
  resolver.release("Stuck.Test");
  resolver.release("Stuck.Test.");
  EXPECT_TRUE(done.waitFor(5));
  EXPECT_EQ(resolver.calls("Stuck.Test"), 1);
  EXPECT_EQ(resolver.calls("Stuck.Test."), 1);
  for (const char* spelling : {"STUCK.TEST", "stuck.test.", "stuck.test"}) EXPECT_EQ(resolver.calls(spelling), 0) << spelling;
  EXPECT_EQ(lookup.threadCount(), 2u);
}

TEST(HostNameLookup, DistinctStuckNamesUseUpToTheThreadLimitAndTheRestWait) {
  ControlledResolver resolver;
  Completions done;
  HostNameLookup lookup(2, resolver.resolver());
  auto a = lookup.lookup("a.test", done.completion());
  auto b = lookup.lookup("b.test", done.completion());
  ASSERT_EQ(resolver.calls("a.test", 1), 1);
  ASSERT_EQ(resolver.calls("b.test", 1), 1);
  // Both threads are held by names that do not answer now: c.test, ready to answer, waits.
  auto c = lookup.lookup("c.test", done.completion());
  resolver.release("c.test");
  EXPECT_FALSE(done.waitFor(1, 200ms)) << "both threads are held by names that do not answer";
  EXPECT_EQ(resolver.calls("c.test"), 0);
  EXPECT_EQ(lookup.threadCount(), 2u);
  resolver.release("a.test");
  EXPECT_TRUE(done.waitFor(2));
  resolver.release("b.test");
  EXPECT_TRUE(done.waitFor(3));
}

TEST(HostNameLookup, ALookupNobodyWaitsForAnyMoreIsNeverStartedAndNeverAnswered) {
  ControlledResolver resolver;
  Completions done, withdrawn;
  HostNameLookup lookup(1, resolver.resolver());
  auto first = lookup.lookup("first.test", done.completion());
  ASSERT_EQ(resolver.calls("first.test", 1), 1);
  auto given = lookup.lookup("given-up.test", withdrawn.completion());
  auto later = lookup.lookup("later.test", done.completion());
  given.cancel();
  resolver.release("first.test");
  resolver.release("given-up.test");
  resolver.release("later.test");
  EXPECT_TRUE(done.waitFor(2));
  EXPECT_EQ(resolver.calls("given-up.test"), 0) << "queued before later.test, it would have been called first";

  // Given up while its call runs: the answer goes nowhere.
  auto running = lookup.lookup("running.test", withdrawn.completion());
  ASSERT_EQ(resolver.calls("running.test", 1), 1);
  running = HostNameLookup::Pending();
  resolver.release("running.test");
  auto after = lookup.lookup("after.test", done.completion());
  resolver.release("after.test");
  EXPECT_TRUE(done.waitFor(3));
  EXPECT_EQ(withdrawn.count(), 0);
}

// Names whose name servers never answer, given up by their connections, leave the threads to the
// names connections still wait for.
TEST(HostNameLookup, AbandonedStuckNamesHoldUpNoLiveName) {
  ControlledResolver resolver;
  Completions live, dead;
  HostNameLookup lookup(32, resolver.resolver());
  std::vector<HostNameLookup::Pending> pending;
  for (int i = 0; i < 200; ++i) pending.push_back(lookup.lookup("dead-" + std::to_string(i) + ".test", dead.completion()));
  ASSERT_EQ(resolver.calls("dead-31.test", 1), 1);
  EXPECT_EQ(lookup.threadCount(), 32u);
  pending.clear();

  // The dead calls end only with the test: a live name held up behind them would never answer.
  resolver.release("live.test");
  auto wanted = lookup.lookup("live.test", live.completion());
  EXPECT_TRUE(live.waitFor(1, 20000ms));
  EXPECT_EQ(dead.count(), 0);
}

// Threads stuck in calls nobody waits for are bounded too (eight per thread of the limit), and
// past that bound a name waits for the first of them that ends.
TEST(HostNameLookup, AbandonedCallsAreBounded) {
  ControlledResolver resolver;
  Completions done;
  HostNameLookup lookup(2, resolver.resolver());
  for (int i = 0; i < 16; ++i) {
    const std::string name = "dead-" + std::to_string(i) + ".test";
    auto abandoned = lookup.lookup(name, done.completion());
    ASSERT_EQ(resolver.calls(name, 1), 1) << name;
  }
  EXPECT_EQ(lookup.threadCount(), 16u);
  auto waiting = lookup.lookup("live.test", done.completion());
  resolver.release("live.test");
  EXPECT_EQ(resolver.calls("live.test", 1, 200ms), 0);
  resolver.release("dead-0.test");
  EXPECT_TRUE(done.waitFor(1));
  EXPECT_EQ(resolver.calls("live.test"), 1);
  EXPECT_EQ(lookup.threadCount(), 16u);
}

// Stopping never waits for a name server that does not answer.
TEST(HostNameLookup, GoingAwayNeverWaitsForAStuckCall) {
  ControlledResolver resolver;
  Completions never;
  auto lookup = std::make_unique<HostNameLookup>(4, resolver.resolver());
  auto pending = lookup->lookup("stuck.test", never.completion());
  ASSERT_EQ(resolver.calls("stuck.test", 1), 1);
  // The stuck call ends only once released, after the lookup has gone: a destructor that waited
  // for it would never return in time.
  auto gone = std::async(std::launch::async, [&] { lookup.reset(); });
  const bool wentAtOnce = gone.wait_for(20s) == std::future_status::ready;
  EXPECT_TRUE(wentAtOnce);
  resolver.release("stuck.test");
  gone.wait();
  EXPECT_FALSE(never.waitFor(1, 200ms)) << "no answer is delivered once the lookup has gone";
  pending.cancel();  // after its lookup went: does nothing
}

}  // namespace
}  // namespace nimbra
