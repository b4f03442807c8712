#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ManualExecutor.h"

namespace nimbra {
namespace {

TEST(ManualExecutor, RunsTasksInPostingOrderOnlyWhenPumped) {
  ManualExecutor executor;
  std::vector<int> order;
  executor.post([&] { order.push_back(1); });
  executor.post([&] {
    order.push_back(2);
    executor.post([&] { order.push_back(3); });
  });
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(executor.runPending(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ManualExecutor, WaitsForWorkPostedFromAnotherThread) {
  ManualExecutor executor;
  std::atomic<bool> ran = false;
  std::thread worker([&] { executor.post([&] { ran = true; }); });
  EXPECT_TRUE(executor.runUntil([&] { return ran.load(); }, std::chrono::seconds(5)));
  worker.join();
}

}  // namespace
}  // namespace nimbra
