#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QThread>

#include <atomic>
#include <memory>

#include "app/Scheduler.h"
#include "tests/ui/sessions/payload/ManualTaskRunner.h"
#include "ui/sessions/payload/PayloadPanelState.h"

namespace nimbra {
namespace {

using test::ManualTaskRunner;

std::shared_ptr<NimbraHTTPMessage> jsonResponse(std::string body = R"({"name":"value","list":[1,2,3]})") {
  auto message = std::make_shared<NimbraHTTPMessage>();
  message->kind = NimbraHTTPMessage::Kind::response;
  message->startLine = "HTTP/1.1 200 OK";
  message->headers = {{"Content-Type", "application/json"}, {"Content-Length", std::to_string(body.size())}};
  message->body.assign(body.begin(), body.end());
  message->bodyIsComplete = true;
  return message;
}

DetailPayload bodyPayload(std::shared_ptr<const NimbraHTTPMessage> message, std::string id = "response-body") {
  const auto size = static_cast<std::int64_t>(message->body.size());
  return DetailPayload{std::move(id), "Response body", "doc.text", size, DetailPayloadAccent::response,
                       DetailPayloadContent::body(std::move(message), "no body")};
}

struct PanelFixture : ::testing::Test {
  ManualTaskRunner runner;
  ManualScheduler scheduler;
};

using PayloadPanelStateTest = PanelFixture;

TEST_F(PayloadPanelStateTest, ParsedToHexAndBackComesFromTheCacheWithoutProgress) {
  PayloadPanelState state(bodyPayload(jsonResponse()), runner, scheduler);
  EXPECT_TRUE(state.isRendering());
  EXPECT_EQ(state.shownResult(), nullptr) << "nothing is shown before the first result";
  runner.finishAll();
  ASSERT_NE(state.shownResult(), nullptr);
  EXPECT_NE(state.shownResult()->result.syntax.jsonTokens(), nullptr);

  state.selectPresentation(PayloadPresentation::hex);
  EXPECT_TRUE(state.isRendering());
  runner.finishAll();
  EXPECT_TRUE(state.shownResult()->result.syntax.isPlain());

  state.selectPresentation(PayloadPresentation::parsed);
  EXPECT_FALSE(state.isRendering()) << "a cache hit never shows the progress indicator";
  EXPECT_EQ(runner.pending(), 0u);
  EXPECT_NE(state.shownResult()->result.syntax.jsonTokens(), nullptr);
  EXPECT_EQ(state.renderCount(), 2u);
}

TEST_F(PayloadPanelStateTest, TheThirteenthRequestEmptiesTheCache) {
  PayloadPanelState state(bodyPayload(jsonResponse()), runner, scheduler);
  runner.finishAll();
  for (int i = 1; i < 12; ++i) {
    state.setSearchQuery("q" + std::to_string(i));
    runner.finishAll();
  }
  EXPECT_EQ(state.cachedResultCount(), 12u);
  state.setSearchQuery("thirteenth");
  runner.finishAll();
  EXPECT_EQ(state.cachedResultCount(), 1u);
  const auto before = state.renderCount();
  state.setSearchQuery("");
  EXPECT_TRUE(state.isRendering()) << "the first request was emptied out with the rest";
  runner.finishAll();
  EXPECT_EQ(state.renderCount(), before + 1);
}

TEST_F(PayloadPanelStateTest, StaleResultsAreDroppedWhicheverFinishesFirst) {
  PayloadPanelState state(bodyPayload(jsonResponse()), runner, scheduler);
  state.selectPresentation(PayloadPresentation::hex);
  ASSERT_EQ(runner.pending(), 2u);

  // The parsed render finishes after the request moved on: nothing is stored or shown.
  runner.finish(0);
  EXPECT_EQ(state.shownResult(), nullptr);
  EXPECT_EQ(state.cachedResultCount(), 0u);
  EXPECT_TRUE(state.isRendering());
  runner.finish(0);
  ASSERT_NE(state.shownResult(), nullptr);
  EXPECT_TRUE(state.shownResult()->result.text.starts_with("00000000"));
  EXPECT_FALSE(state.isRendering());

  // Newer first, older last: the older still never replaces what is shown.
  state.setSearchQuery("value");
  state.setSearchQuery("name");
  ASSERT_EQ(runner.pending(), 2u);
  runner.finish(1);
  const auto shown = state.shownResult();
  runner.finish(0);
  EXPECT_EQ(state.shownResult(), shown);
  EXPECT_EQ(state.cachedResultCount(), 2u);
}

TEST_F(PayloadPanelStateTest, ADeactivatedPanelDropsItsRunningRender) {
  PayloadPanelState state(bodyPayload(jsonResponse()), runner, scheduler);
  state.setActive(false);
  runner.finishAll();
  EXPECT_EQ(state.shownResult(), nullptr);
  EXPECT_EQ(state.cachedResultCount(), 0u);
  state.setActive(true);
  runner.finishAll();
  EXPECT_NE(state.shownResult(), nullptr);
}

TEST_F(PayloadPanelStateTest, RequestsFollowTheTrimmedQueryAndTheGrowingPayload) {
  auto message = jsonResponse();
  PayloadPanelState state(bodyPayload(message), runner, scheduler);
  runner.finishAll();
  state.setSearchQuery("name");
  runner.finishAll();
  EXPECT_EQ(state.searchMatchCount(), 1u);
  const auto renders = state.renderCount();
  state.setSearchQuery("  name \n");
  EXPECT_FALSE(state.isRendering()) << "blanks around the query give the same request";
  EXPECT_EQ(state.renderCount(), renders);

  auto grown = std::make_shared<NimbraHTTPMessage>(*message);
  grown->body.push_back(' ');
  state.setPayload(bodyPayload(grown));
  EXPECT_TRUE(state.isRendering()) << "a payload that grew renders again in the same presentation";
  runner.finishAll();
  EXPECT_EQ(state.renderCount(), renders + 1);
  EXPECT_EQ(state.selectedPresentation(), PayloadPresentation::parsed);

  state.selectPresentation(PayloadPresentation::text);
  runner.finishAll();
  state.setPayload(bodyPayload(message, "another-payload"));
  EXPECT_EQ(state.selectedPresentation(), PayloadPresentation::parsed) << "another payload starts afresh";
  EXPECT_EQ(state.cachedResultCount(), 0u);
}

TEST_F(PayloadPanelStateTest, TheParsedHeadIsCountedWithoutARender) {
  auto message = jsonResponse();
  const DetailPayload head{"response-head", "Response head", "list.bullet", 64, DetailPayloadAccent::response,
                           DetailPayloadContent::headers(message, "no response")};
  PayloadPanelState state(head, runner, scheduler);
  EXPECT_EQ(runner.pending(), 0u) << "without a query there is nothing to count";
  state.setSearchQuery("content");
  EXPECT_EQ(runner.pending(), 1u) << "a head of thousands of lines is counted off the main thread";
  runner.finishAll();
  EXPECT_FALSE(state.isRendering());
  EXPECT_EQ(state.cachedResultCount(), 0u);
  EXPECT_EQ(state.renderCount(), 0u);
  EXPECT_EQ(state.searchMatchCount(), 2u) << "Content-Type and Content-Length";
  // A match across the ": " that joins name and value is counted from the head text.
  state.setSearchQuery("type: app");
  runner.finishAll();
  EXPECT_EQ(state.searchMatchCount(), 1u);
  // A count that comes back after the query changed again is dropped.
  state.setSearchQuery("content");
  state.setSearchQuery("nowhere");
  runner.finish(0);
  EXPECT_EQ(state.searchMatchCount(), 1u) << "the count for \"content\" came too late";
  runner.finishAll();
  EXPECT_EQ(state.searchMatchCount(), 0u);
  state.setSearchQuery(" ");
  EXPECT_EQ(state.visibleSearchMatchCount(), 0u);
}

TEST_F(PayloadPanelStateTest, TheBadgeCountIsHiddenForABlankQuery) {
  PayloadPanelState state(bodyPayload(jsonResponse()), runner, scheduler);
  state.setSearchQuery("value");
  runner.finishAll();
  EXPECT_EQ(state.visibleSearchMatchCount(), 1u);
  state.setSearchQuery("\u0301");
  runner.finishAll();
  EXPECT_EQ(state.visibleSearchMatchCount(), 0u) << "a query that folds to nothing counts nothing";
}

TEST_F(PayloadPanelStateTest, CopyPutsTheWholeTextOnTheClipboardOnce) {
  std::string body(20000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 251);
  auto message = jsonResponse(body);
  message->headers = {{"Content-Type", "application/octet-stream"}};
  message->sourceWasTruncated = true;
  PayloadPanelState state(bodyPayload(message), runner, scheduler);
  state.selectPresentation(PayloadPresentation::hex);
  runner.finishAll();
  std::vector<bool> completions;
  QObject::connect(&state, &PayloadPanelState::copyCompleted, [&](bool partial) { completions.push_back(partial); });

  state.copyDisplayedContent();
  state.copyDisplayedContent();  // pressed again while the first is prepared: ignored
  EXPECT_TRUE(state.isCopying());
  ASSERT_EQ(runner.pending(), 1u);
  runner.finishAll();
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(copied.contains(QStringLiteral("00004E10"))) << "the last line of all 20,000 bytes";
  EXPECT_TRUE(copied.startsWith(QStringLiteral("00000000")));
  EXPECT_EQ(completions, std::vector<bool>{true}) << "a truncated source is reported as partial";
  EXPECT_FALSE(state.isCopying());
  EXPECT_TRUE(state.didCopy());
  scheduler.advance(std::chrono::milliseconds(1199));
  EXPECT_TRUE(state.didCopy());
  scheduler.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(state.didCopy());
}

TEST(PayloadPanelRendering, RendersRunOffTheMainThread) {
  std::atomic<bool> ranOnMainThread{true};
  struct ObservingRunner final : BackgroundTaskRunner {
    std::atomic<bool>* onMain;
    void start(std::function<void()> work, QObject* context, std::function<void()> done) override {
      ThreadPoolTaskRunner::shared().start(
          [work = std::move(work), onMain = onMain] {
            *onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            work();
          },
          context, std::move(done));
    }
  } observing;
  observing.onMain = &ranOnMainThread;
  ManualScheduler scheduler;
  PayloadPanelState state(bodyPayload(jsonResponse()), observing, scheduler);
  for (int i = 0; i < 500 && state.shownResult() == nullptr; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  ASSERT_NE(state.shownResult(), nullptr);
  EXPECT_FALSE(ranOnMainThread);
}

}  // namespace
}  // namespace nimbra
