#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QClipboard>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <thread>
#include <vector>

#include "app/Clipboard.h"
#include "app/DesktopLauncher.h"
#include "app/QtMainThreadExecutor.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra {
namespace {

TEST(QtMainThreadExecutor, RunsTasksFromAnyThreadOnTheMainThreadInPostingOrder) {
  QtMainThreadExecutor executor;
  std::vector<int> order;
  std::vector<bool> onMainThread;
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      executor.post([&, i] {
        order.push_back(i);
        onMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
      });
    }
  });
  worker.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 50; }, 2000));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(std::count(onMainThread.begin(), onMainThread.end(), true), 50);
}

TEST(ProcessDesktopLauncher, StartsInstalledProgramsWithoutAShellAndRefusesMissingOnes) {
  ProcessDesktopLauncher launcher;
  EXPECT_FALSE(launcher.isInstalled("nimbra-no-such-program"));
  EXPECT_FALSE(launcher.startDetached("nimbra-no-such-program", {}));

  testing::TemporaryFolder folder;
  const auto marker = folder / "a; touch injected";
  ASSERT_TRUE(launcher.isInstalled("touch"));
  // A shell would split this argument and run the second command.
  ASSERT_TRUE(launcher.startDetached("touch", {QString::fromStdString(marker.string())}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(marker); }, 5000));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "injected"));
}

TEST(SystemClipboard, ReplacesTheClipboardWithPlainText) {
  SystemClipboard clipboard;
  clipboard.setPlainText(QStringLiteral("网页代理（HTTP）：127.0.0.1，端口 8899"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("网页代理（HTTP）：127.0.0.1，端口 8899"));
}

}  // namespace
}  // namespace nimbra
