#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/tls/LeafKeyPool.h"

namespace nimbra::tls {
namespace {

// Each test runs as its own process: keys made ahead by the shared pool would be thrown away, so
// this binary makes leaf keys only when asked. The pool itself is tested on its own instances.
class NoKeysMadeAhead : public ::testing::Environment {
 public:
  void SetUp() override { LeafKeyPool::shared().setReadyKeys(0); }
};
const auto* const kNoKeysMadeAhead = ::testing::AddGlobalTestEnvironment(new NoKeysMadeAhead);

bool waitForReady(LeafKeyPool& pool, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pool.readyCount() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(LeafKeyPool, KeepsKeysReadyAndHandsEachOutOnce) {
  LeafKeyPool pool(2);
  EXPECT_EQ(pool.readyCount(), 0u);  // nothing is made before the first request
  EvpPkeyPtr first = pool.take();     // made on the spot; starts the worker
  ASSERT_TRUE(first);
  EXPECT_EQ(EVP_PKEY_get_bits(first.get()), 2048);
  ASSERT_TRUE(waitForReady(pool, 2));
  EvpPkeyPtr second = pool.take();
  EvpPkeyPtr third = pool.take();
  ASSERT_TRUE(second && third);
  EXPECT_NE(EVP_PKEY_eq(first.get(), second.get()), 1);
  EXPECT_NE(EVP_PKEY_eq(second.get(), third.get()), 1);
  EXPECT_TRUE(waitForReady(pool, 2));  // refilled
}

TEST(LeafKeyPool, WithNoKeysReadyEveryKeyIsMadeWhenAskedFor) {
  LeafKeyPool pool(0);
  EXPECT_TRUE(pool.take());
  EXPECT_EQ(pool.readyCount(), 0u);
}

}  // namespace
}  // namespace nimbra::tls
