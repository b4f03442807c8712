#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "app/Scheduler.h"

namespace nimbra {
namespace {

using std::chrono::milliseconds;

TEST(ManualScheduler, RunsDueTasksInTimeThenSchedulingOrderAndMovesTheClock) {
  ManualScheduler scheduler;
  const auto start = scheduler.now();
  std::vector<std::string> ran;
  scheduler.schedule(milliseconds(200), nullptr, [&] { ran.push_back("b"); });
  scheduler.schedule(milliseconds(100), nullptr, [&] {
    ran.push_back("a");
    EXPECT_EQ(scheduler.now() - start, milliseconds(100));
    scheduler.schedule(milliseconds(100), nullptr, [&] { ran.push_back("a-then"); });
  });
  scheduler.schedule(milliseconds(500), nullptr, [&] { ran.push_back("late"); });

  scheduler.advance(milliseconds(199));
  EXPECT_EQ(ran, (std::vector<std::string>{"a"}));
  scheduler.advance(milliseconds(1));
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "a-then"}));
  EXPECT_EQ(scheduler.now() - start, milliseconds(200));
  EXPECT_EQ(scheduler.pendingCount(), 1u);
}

TEST(ManualScheduler, SkipsTasksWhoseContextIsGone) {
  ManualScheduler scheduler;
  int ran = 0;
  auto context = std::make_unique<QObject>();
  scheduler.schedule(milliseconds(10), context.get(), [&] { ++ran; });
  context.reset();
  scheduler.advance(milliseconds(10));
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace nimbra
