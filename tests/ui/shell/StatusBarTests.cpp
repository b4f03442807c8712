#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include "localization/Localization.h"
#include "records/CaptureRuleDraft.h"
#include "tests/support/ui/WidgetTreeChecks.h"
#include "tests/ui/shell/ShellTestSupport.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraPalette.h"
#include "ui/shell/NimbraGlobalStatusBar.h"
#include "ui/shell/NimbraSidebar.h"

namespace nimbra {
namespace {

using Status = TunnelManager::Status;

class StatusBarTest : public ::testing::Test {
 protected:
  void SetUp() override { fixture.make(); }
  void TearDown() override { setInterfaceLanguage("zh-Hans"); }
  NimbraGlobalStatusBar& bar() { return *fixture.root->statusBar(); }
  NimbraAppModel& model() { return fixture.root->model(); }
  test::FakeCaptureTunnel& tunnel() { return *fixture.environment.tunnel; }
  // One read pass of the capture file, as the reader hands it back.
  void finishRead(CaptureEventReadResult result) {
    model().reloadCaptureFile();
    fixture.environment.reader->finishRead(std::move(result));
    fixture.environment.pump();
  }
  test::RootViewFixture fixture;
};

TEST_F(StatusBarTest, TheDotIsGreenOnlyWhileConnected) {
  const QColor grey = NimbraPalette::current().secondaryText();
  EXPECT_EQ(bar().dotColor(), grey);
  EXPECT_EQ(bar().stateText(), QStringLiteral("抓包已停止"));
  const std::pair<Status, const char*> rows[] = {
      {Status::connecting, "正在连接"},   {Status::connected, "抓包中"},   {Status::reasserting, "正在恢复"},
      {Status::disconnecting, "正在停止"}, {Status::invalid, "尚未配置"}, {Status::disconnected, "抓包已停止"},
  };
  for (const auto& [status, text] : rows) {
    tunnel().setStatus(status);
    fixture.environment.pump();
    EXPECT_EQ(bar().stateText().toStdString(), text);
    EXPECT_EQ(bar().dotColor(), status == Status::connected ? nimbraGreen() : grey) << text;
  }
}

TEST_F(StatusBarTest, PausedWritingKeepsTheDotGreenWithThePausedText) {
  tunnel().setStatus(Status::connected);
  fixture.environment.pump();
  model().toggleCapturePause();
  fixture.environment.pump();
  ASSERT_TRUE(model().isCapturePaused());
  EXPECT_EQ(bar().stateText(), QStringLiteral("写入已暂停"));
  EXPECT_EQ(bar().dotColor(), nimbraGreen());
}

TEST_F(StatusBarTest, CountsBytesAndTheDroppedEventsWarning) {
  EXPECT_EQ(bar().connectionsText(), QStringLiteral("0 个连接"));
  EXPECT_EQ(bar().bytesText(), QStringLiteral("0 KB"));
  EXPECT_FALSE(bar().isDroppedEventsWarningShown());
  EXPECT_TRUE(bar().rulesButton()->isVisibleTo(&bar()));
  EXPECT_EQ(bar().rulesButton()->text(), QStringLiteral("规则 0 条"));

  tunnel().setStatus(Status::connected);
  fixture.environment.pump();
  CaptureEventReadResult pass;
  for (int i = 0; i < 1234; ++i) pass.statistics.connectionIDs.insert("connection-" + std::to_string(i));
  pass.statistics.eventCount = 1234;
  pass.summary.jsonlBytes = 1'500'000;
  pass.writerDroppedEvents = 3;
  finishRead(std::move(pass));
  // Counts are plain digits, never grouped.
  EXPECT_EQ(bar().connectionsText(), QStringLiteral("1234 个连接"));
  EXPECT_EQ(bar().bytesText(), QStringLiteral("1.5 MB"));
  ASSERT_TRUE(bar().isDroppedEventsWarningShown());
  EXPECT_EQ(bar().droppedEventsText(), QStringLiteral("3 条事件未写入"));
  // The warning takes the rules button's place.
  EXPECT_FALSE(bar().rulesButton()->isVisibleTo(&bar()));

  CaptureEventReadResult caughtUp;
  caughtUp.writerDroppedEvents = 0;
  finishRead(std::move(caughtUp));
  EXPECT_FALSE(bar().isDroppedEventsWarningShown());
  EXPECT_TRUE(bar().rulesButton()->isVisibleTo(&bar()));
}

TEST_F(StatusBarTest, DecryptionLabelAndRuleCountIncludingDisabledRules) {
  EXPECT_EQ(bar().decryptionText(), QStringLiteral("HTTPS 解密已关闭"));
  model().setEnableMITM(true);
  EXPECT_EQ(bar().decryptionText(), QStringLiteral("HTTPS 解密已开启"));
  ASSERT_TRUE(model().saveRules({CaptureRuleDraft::make("tcp", "domain", "example.com", CaptureAction::full),
                                  CaptureRuleDraft::make("tcp", "domain", "example.org", CaptureAction::none, false)}));
  EXPECT_EQ(bar().rulesButton()->text(), QStringLiteral("规则 2 条"));
}

TEST_F(StatusBarTest, TextsFollowTheInterfaceLanguage) {
  model().setInterfaceLanguage(AppInterfaceLanguage::english);
  model().applySettings();
  EXPECT_EQ(bar().stateText(), QStringLiteral("Capture stopped"));
  EXPECT_EQ(bar().connectionsText(), QStringLiteral("0 connections"));
  EXPECT_EQ(bar().rulesButton()->toolTip(), QStringLiteral("Open the rules page"));
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(bar().rulesButton());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("0 rules"));
}

TEST_F(StatusBarTest, EnglishCountsOfOneAreSingular) {
  model().setInterfaceLanguage(AppInterfaceLanguage::english);
  model().applySettings();
  ASSERT_TRUE(model().saveRules({CaptureRuleDraft::make("tcp", "domain", "example.com", CaptureAction::full)}));
  tunnel().setStatus(Status::connected);
  fixture.environment.pump();
  CaptureEventReadResult pass;
  pass.statistics.connectionIDs.insert("connection-1");
  pass.statistics.eventCount = 1;
  pass.writerDroppedEvents = 1;
  finishRead(std::move(pass));
  EXPECT_EQ(bar().connectionsText(), QStringLiteral("1 connection"));
  EXPECT_EQ(bar().droppedEventsText(), QStringLiteral("1 event not written"));
  EXPECT_EQ(bar().rulesButton()->text(), QStringLiteral("1 rule"));

  model().setInterfaceLanguage(AppInterfaceLanguage::korean);
  model().applySettings();
  EXPECT_EQ(bar().connectionsText(), QStringLiteral("연결 1개"));
  EXPECT_EQ(bar().rulesButton()->text(), QStringLiteral("규칙 1개"));
}

// The sidebar and the status bar of the smallest window in every language, with the dropped
// events warning up and without: every control is named and no text is cut.
TEST_F(StatusBarTest, SidebarAndStatusBarFitTheSmallestWindowInEveryLanguage) {
  fixture.root->resize(1200, 758);
  for (const auto language : kInterfaceLanguageCodes) {
    for (const std::uint64_t dropped : {0u, 12345u}) {
      model().setInterfaceLanguage(*appInterfaceLanguageFromCode(language));
      model().applySettings();
      tunnel().setStatus(dropped ? Status::connected : Status::disconnected);
      fixture.environment.pump();
      CaptureEventReadResult pass;
      pass.writerDroppedEvents = dropped;
      finishRead(std::move(pass));
      // A row that has just appeared takes a second layout pass.
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      const std::string where = std::string(language) + (dropped ? " dropping" : "");
      for (QWidget* part : {static_cast<QWidget*>(fixture.root->sidebar()), static_cast<QWidget*>(&bar())}) {
        EXPECT_EQ(test::unnamedControls(part).join(u'\n').toStdString(), "") << where;
        EXPECT_EQ(test::cutTexts(part).join(u'\n').toStdString(), "") << where;
        EXPECT_EQ(test::unreadableTexts(part).join(u'\n').toStdString(), "") << where;
        EXPECT_EQ(test::strayWheelChanges(part).join(u'\n').toStdString(), "") << where;
        EXPECT_EQ(test::pickersWithoutReadableChoice(part).join(u'\n').toStdString(), "") << where;
        EXPECT_EQ(test::labelsHidingTheirText(part).join(u'\n').toStdString(), "") << where;
        EXPECT_EQ(test::itemsWithoutSelection(part).join(u'\n').toStdString(), "") << where;
        EXPECT_EQ(test::bypassingToggles(part).join(u'\n').toStdString(), "") << where;
      }
    }
  }
}

TEST_F(StatusBarTest, HoverTintsTheRulesButton) {
  auto* button = bar().rulesButton();
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(button, &enter);
  EXPECT_TRUE(QTest::qWaitFor([&] { return button->hover() == 1.0; }, 5000));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(button, &leave);
  EXPECT_TRUE(QTest::qWaitFor([&] { return button->hover() == 0.0; }, 5000));
}

}  // namespace
}  // namespace nimbra
