// A user's way through the rules page, end to end: the page on the real model, the model on the
// real capture engine listening on loopback, and curl sending traffic through it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "app/NimbraAppModel.h"
#include "app/QtMainThreadExecutor.h"
#include "app/TunnelManagerCaptureTunnel.h"
#include "engine/TunnelLocalProxyServer.h"
#include "engine/systemproxy/GnomeSystemProxyBackend.h"
#include "platform/ApplicationDataFolder.h"
#include "platform/UserDefaults.h"
#include "tests/support/CaptureFileLines.h"
#include "tests/support/CurlCommand.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/LoopbackOrigin.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "tests/ui/rules/FakePageHost.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraSwitch.h"
#include "ui/rules/RuleEditorPane.h"
#include "ui/rules/RuleRowsView.h"
#include "ui/rules/RuleSetCard.h"
#include "ui/rules/RuleSetColumn.h"
#include "ui/rules/RuleTable.h"
#include "ui/rules/RulesPageController.h"
#include "ui/rules/RulesView.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using Status = TunnelManager::Status;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class RulesUserPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    if (!GnomeSystemProxyBackend::isAvailable()) GTEST_SKIP() << "the GNOME proxy schema is not installed";
    proxyPort = testing::unusedLoopbackPort();
    ASSERT_NE(proxyPort, 0);
    UserDefaults::standard().set(TunnelManager::kPortKey, std::int64_t{proxyPort});
    UserDefaults::standard().set(TunnelManager::kEnableDesktopProxyKey, false);

    manager = std::make_unique<TunnelManager>(executor, std::make_unique<TunnelLocalProxyServer>());
    auto dependencies = environment.dependencies();
    dependencies.mainThread = executor;
    dependencies.tunnel = std::make_shared<TunnelManagerCaptureTunnel>(*manager);
    model = std::make_unique<NimbraAppModel>(dependencies);
    model->start();
    view = std::make_unique<RulesView>(NimbraPageContext{*model, host, *environment.scheduler}, nullptr);
    view->resize(1000, 760);
    view->show();
  }

  void TearDown() override {
    view.reset();
    if (manager) {
      bool done = false;
      manager->shutdown([&] { done = true; });
      waitUntil([&] { return done; });
    }
    model.reset();
  }

  // The capture button, pressed twice: the stored rules take effect at a capture start.
  void restartCapture() {
    if (model->isCaptureRunning()) {
      model->toggleCapture();
      ASSERT_TRUE(waitUntil([&] { return model->status() == Status::disconnected; }));
    }
    model->toggleCapture();
    ASSERT_TRUE(waitUntil([&] { return model->status() == Status::connected; })) << model->alertMessage().value_or("").toStdString();
  }

  // One request through the proxy to a fresh origin; the capture file's records of that
  // connection once they are written (none at all when the rules say so).
  std::vector<nlohmann::json> recordsOfOneRequest() {
    testing::LoopbackOrigin origin([](const auto&) { return testing::LoopbackOrigin::Reply{testing::LoopbackOrigin::okResponse("hello")}; });
    const auto outcome = testing::runCurl({"-sS", "--max-time", "10", "--noproxy", "", "-x",
                                           "http://127.0.0.1:" + std::to_string(proxyPort),
                                           "http://127.0.0.1:" + std::to_string(origin.port()) + "/path"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError;
    EXPECT_EQ(outcome.standardOutput, "hello");
    const auto file = applicationDataFolderPath() / TunnelManager::kCaptureFileName;
    std::vector<nlohmann::json> records;
    auto collect = [&] {
      records.clear();
      for (const auto& record : testing::captureFileRecords(file))
        if (record.is_object() && record.value("remotePort", 0) == origin.port()) records.push_back(record);
      return records.size() >= 2;  // the request and the response
    };
    // A rule of "none" writes nothing; give the writer the same time it has when it does write.
    waitUntil(collect, 3s);
    return records;
  }

  static bool anyPayload(const std::vector<nlohmann::json>& records) {
    for (const auto& record : records)
      if (record.contains("payloadBase64")) return true;
    return false;
  }

  std::string storedRuleText() const {
    return UserDefaults::standard().stringValue(TunnelManager::kCaptureRuleTextKey).value_or("<none>");
  }

  RuleRow* row(const std::string& id) const { return view->table()->rowsView()->rowWidget(id); }

  test::AppModelTestEnvironment environment;
  std::shared_ptr<QtMainThreadExecutor> executor = std::make_shared<QtMainThreadExecutor>();
  std::unique_ptr<TunnelManager> manager;
  std::unique_ptr<NimbraAppModel> model;
  test::FakePageHost host;
  std::unique_ptr<RulesView> view;
  std::uint16_t proxyPort = 0;
};

TEST_F(RulesUserPathTest, ANewRuleIsEditedSavedMovedAndDisabledAndTheNextCaptureObeysIt) {
  const auto other = CaptureRuleDraft::make("tcp", "domain", "other.example", CaptureAction::none);
  ASSERT_TRUE(model->saveRules({other}));
  restartCapture();
  const auto before = recordsOfOneRequest();
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(anyPayload(before)) << "traffic no rule matches is recorded in full";

  // Create: a new rule in the custom set opens in the editor, unsaved.
  QTest::mouseClick(view->ruleSetColumn()->card(RuleSetCategory::custom), Qt::LeftButton);
  view->newRuleButton()->click();
  RuleEditorPane* editor = view->editor();
  ASSERT_TRUE(editor->isVisibleTo(view.get()));
  EXPECT_EQ(storedRuleText(), "tcp domain other.example none");

  // Edit: an address range for loopback, first with a prefix that is out of range.
  auto* matchType = editor->matchTypePicker();
  matchType->setCurrentIndex(matchType->findData("cidr"));
  emit matchType->activated(matchType->currentIndex());
  EXPECT_EQ(editor->valueField()->text(), "0.0.0.0/0");
  auto* action = editor->actionPicker();
  action->setCurrentIndex(action->findText("仅元数据"));
  emit action->activated(action->currentIndex());
  editor->valueField()->selectAll();
  QTest::keyClicks(editor->valueField(), "127.0.0.1/33");
  EXPECT_EQ(editor->validationText(), "抓包规则第 1 行无效：CIDR 前缀范围错误");
  EXPECT_FALSE(editor->saveButton()->isEnabled());
  editor->saveButton()->click();
  EXPECT_EQ(storedRuleText(), "tcp domain other.example none");

  // Fix and save: appended at the end of the whole list.
  QTest::keyClick(editor->valueField(), Qt::Key_Backspace);
  QTest::keyClicks(editor->valueField(), "2");
  EXPECT_EQ(editor->validationText(), "规则格式正确；保存后将在下次启动抓包时生效");
  ASSERT_TRUE(editor->saveButton()->isEnabled());
  editor->saveButton()->click();
  EXPECT_EQ(storedRuleText(), "tcp domain other.example none\ntcp cidr 127.0.0.1/32 metadata");
  ASSERT_EQ(model->rules().size(), 2u);
  const std::string id = model->rules().back().id;

  // Move it above the other rule, so it is tried first.
  RuleRow* newRow = row(id);
  ASSERT_TRUE(newRow);
  ASSERT_TRUE(newRow->moveUpButton()->isEnabled());
  EXPECT_FALSE(newRow->moveDownButton()->isEnabled());
  newRow->moveUpButton()->click();
  EXPECT_EQ(storedRuleText(), "tcp cidr 127.0.0.1/32 metadata\ntcp domain other.example none");

  // The next capture start reads the new rules: loopback traffic is now recorded without payload.
  restartCapture();
  const auto withRule = recordsOfOneRequest();
  ASSERT_FALSE(withRule.empty());
  EXPECT_FALSE(anyPayload(withRule));

  // Disable it: it stays in the list but leaves the stored rule text, and full recording returns.
  newRow = row(id);
  ASSERT_TRUE(newRow);
  QTest::mouseClick(newRow->enabledSwitch(), Qt::LeftButton);
  EXPECT_EQ(storedRuleText(), "tcp domain other.example none");
  EXPECT_EQ(model->rules().size(), 2u);
  EXPECT_FALSE(model->rules().front().isEnabled);
  restartCapture();
  const auto disabled = recordsOfOneRequest();
  ASSERT_FALSE(disabled.empty());
  EXPECT_TRUE(anyPayload(disabled));
}

}  // namespace
}  // namespace nimbra
