#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

#include "tests/ui/sessions/CapturedSessionsFixture.h"
#include "tests/ui/sessions/payload/ManualTaskRunner.h"
#include "ui/sessions/core/SessionProtocolFilter.h"
#include "ui/sessions/SessionsPageState.h"
#include "ui/sessions/SessionsTaskRunner.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using Location = SessionSearchMatchLocation;

std::vector<std::string> idsOf(const std::vector<SessionSearchResult>& results) {
  std::vector<std::string> ids;
  for (const auto& result : results) ids.push_back(result.id());
  return ids;
}

std::size_t countOf(const SharedHTTPTransactions& transactions) {
  return transactions ? transactions->transactions.size() : 0;
}

// The page state over the real model and reader of the test capture file, with its background
// work held until the test finishes it.
class SessionsPageStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture.load();
    state = std::make_unique<SessionsPageState>(*fixture.model, *fixture.environment.scheduler, searches, inspections);
  }

  void type(const QString& text, std::chrono::milliseconds pause = 0ms) {
    state->setSearchText(text);
    if (pause > 0ms) fixture.environment.advance(pause);
  }

  test::CapturedSessionsModel fixture;
  test::ManualTaskRunner searches;
  test::ManualTaskRunner inspections;
  std::unique_ptr<SessionsPageState> state;
};

TEST_F(SessionsPageStateTest, ListsTheModelsSessionsNewestFirstWithoutSearching) {
  EXPECT_EQ(idsOf(state->visibleSessionResults()), fixture.sessions.newestFirst());
  EXPECT_EQ(searches.pending(), 0u);
  EXPECT_FALSE(state->isFilteringSessions());
  EXPECT_EQ(state->protocolFilter(), "全部");
}

TEST_F(SessionsPageStateTest, TypingSearchesOnlyAfterAPauseOf300Milliseconds) {
  type(QStringLiteral("c"), 100ms);
  type(QStringLiteral("ca"), 100ms);
  type(QStringLiteral("caf"), 100ms);
  type(QStringLiteral("CAFE"), 299ms);
  EXPECT_EQ(searches.pending(), 0u) << "no search while typing";
  EXPECT_TRUE(state->debouncedSearchText().isEmpty());
  fixture.environment.advance(1ms);
  EXPECT_EQ(state->debouncedSearchText(), QStringLiteral("CAFE"));
  ASSERT_EQ(searches.pending(), 1u);
  EXPECT_TRUE(state->isFilteringSessions());

  searches.finish();
  EXPECT_FALSE(state->isFilteringSessions());
  EXPECT_EQ(idsOf(state->visibleSessionResults()), std::vector<std::string>{fixture.sessions.api});
  EXPECT_EQ(state->visibleSessionResults().front().matches, SessionSearchMatches{Location::responseContent});
  EXPECT_EQ(state->sessionSearchMatchCache().size(), 6u) << "every listed session was searched";
}

TEST_F(SessionsPageStateTest, BlankTextSearchesNothingAndClearingNeedsNoWait) {
  type(QStringLiteral("   "), 300ms);
  EXPECT_EQ(searches.pending(), 0u);
  EXPECT_FALSE(state->hasSearchQuery());
  EXPECT_EQ(state->visibleSessionResults().size(), 6u);

  type(QStringLiteral("shop"), 300ms);
  ASSERT_EQ(searches.pending(), 1u);
  state->clearSearch();
  EXPECT_TRUE(state->debouncedSearchText().isEmpty()) << "at once, without the pause";
  EXPECT_FALSE(state->isFilteringSessions());
  EXPECT_EQ(state->visibleSessionResults().size(), 6u);
  searches.finish();
  EXPECT_EQ(state->visibleSessionResults().size(), 6u) << "the search that was running is dropped";
  EXPECT_TRUE(state->sessionSearchMatchCache().empty());
}

TEST_F(SessionsPageStateTest, ChangingTheFilterDuringASearchStoresOnlyTheNewFiltersResult) {
  type(QStringLiteral("HTTP/1.1"), 300ms);
  ASSERT_EQ(searches.pending(), 1u);
  state->selectProtocolFilter("HTTP");
  ASSERT_EQ(searches.pending(), 2u);
  searches.finish(0);
  EXPECT_TRUE(state->isFilteringSessions()) << "the older search changed nothing";
  EXPECT_EQ(state->visibleSessionResults().size(), 6u);
  searches.finish(0);
  EXPECT_FALSE(state->isFilteringSessions());
  EXPECT_EQ(idsOf(state->visibleSessionResults()), (std::vector<std::string>{fixture.sessions.ipv6, fixture.sessions.api}));
}

TEST_F(SessionsPageStateTest, ASearchOverAnOlderSessionListIsDropped) {
  type(QStringLiteral("needle-from-later"), 300ms);
  ASSERT_EQ(searches.pending(), 1u);
  fixture.appendChunk(fixture.sessions.cdn, "cdn.example.test", 443, "needle-from-later");
  fixture.waitForNewRevision();
  ASSERT_EQ(searches.pending(), 2u) << "a new session list starts a new search";
  searches.finish(0);
  EXPECT_TRUE(state->isFilteringSessions());
  searches.finish(0);
  EXPECT_EQ(idsOf(state->visibleSessionResults()), std::vector<std::string>{fixture.sessions.cdn});
}

TEST_F(SessionsPageStateTest, SelectingAnotherSessionEmptiesItsTransactionsAtOnceAndParsesTheNewOne) {
  ASSERT_EQ(fixture.model->selectedSessionID(), fixture.sessions.poll) << "the model selects the newest session";
  ASSERT_EQ(inspections.pending(), 1u);
  EXPECT_TRUE(state->isInspectingSession());
  inspections.finish();
  EXPECT_EQ(state->inspectedSessionID(), fixture.sessions.poll);
  EXPECT_EQ(countOf(state->inspectedTransactions()), 20u);
  state->chooseTransaction(7);
  state->setShowingAllTransactions(true);

  state->selectSession(fixture.sessions.shop);
  EXPECT_EQ(state->selectedTransactionIndex(), 0);
  EXPECT_FALSE(state->isShowingAllTransactions());
  EXPECT_FALSE(state->inspectedSessionID());
  EXPECT_EQ(countOf(state->inspectedTransactions()), 0u);
  EXPECT_TRUE(state->isInspectingSession());
  ASSERT_EQ(inspections.pending(), 1u);
  inspections.finish();
  EXPECT_EQ(state->inspectedSessionID(), fixture.sessions.shop);
  EXPECT_EQ(countOf(state->inspectedTransactions()), 3u);
  EXPECT_FALSE(state->isInspectingSession());

  // Selecting it again changes nothing and parses nothing.
  state->selectSession(fixture.sessions.shop);
  EXPECT_EQ(inspections.pending(), 0u);
  EXPECT_EQ(countOf(state->inspectedTransactions()), 3u);
}

TEST_F(SessionsPageStateTest, AParseForAnEarlierSelectionIsDropped) {
  inspections.finish();
  state->selectSession(fixture.sessions.shop);
  state->selectSession(fixture.sessions.api);
  ASSERT_EQ(inspections.pending(), 2u);
  inspections.finish(0);
  EXPECT_FALSE(state->inspectedSessionID());
  EXPECT_TRUE(state->isInspectingSession());
  inspections.finish(0);
  EXPECT_EQ(state->inspectedSessionID(), fixture.sessions.api);
  EXPECT_EQ(countOf(state->inspectedTransactions()), 1u);
}

TEST_F(SessionsPageStateTest, AFinishedParseKeepsTheTransactionIndexWithinItsTransactions) {
  inspections.finish();
  state->selectSession(fixture.sessions.shop);
  state->chooseTransaction(4);
  inspections.finish();
  EXPECT_EQ(state->selectedTransactionIndex(), 2) << "three transactions: the last one";

  state->selectSession(fixture.sessions.cdn);
  state->chooseTransaction(3);
  inspections.finish();
  EXPECT_EQ(countOf(state->inspectedTransactions()), 0u) << "TLS bytes hold no HTTP";
  EXPECT_EQ(state->selectedTransactionIndex(), 0);
}

TEST_F(SessionsPageStateTest, NewBytesOfTheSelectedSessionParseItAgainKeepingTheShownTransactions) {
  state->selectSession(fixture.sessions.api);
  inspections.finish(inspections.pending() - 1);
  ASSERT_EQ(state->inspectedSessionID(), fixture.sessions.api);
  fixture.appendChunk(fixture.sessions.api, "api.example.test", 80, "GET /again HTTP/1.1\r\n\r\n");
  fixture.waitForNewRevision();
  ASSERT_GE(inspections.pending(), 1u);
  EXPECT_EQ(state->inspectedSessionID(), fixture.sessions.api) << "the previous parse stays while the new one runs";
  EXPECT_TRUE(state->isInspectingSession());
  inspections.finishAll();
  EXPECT_EQ(countOf(state->inspectedTransactions()), 2u);
}

TEST_F(SessionsPageStateTest, ClearedSessionsClearTheInspection) {
  inspections.finish();
  fixture.model->handleClearSessionsResult(std::nullopt);
  fixture.environment.pump();
  EXPECT_FALSE(state->inspectedSessionID());
  EXPECT_FALSE(state->isInspectingSession());
  EXPECT_TRUE(state->visibleSessionResults().empty());
}

TEST_F(SessionsPageStateTest, TheResetAfterAClearForgetsSearchFilterListAndCache) {
  type(QStringLiteral("example"), 300ms);
  state->selectProtocolFilter("HTTPS");
  searches.finishAll();
  ASSERT_FALSE(state->sessionSearchMatchCache().empty());
  state->resetAfterClear();
  EXPECT_TRUE(state->searchText().isEmpty());
  EXPECT_TRUE(state->debouncedSearchText().isEmpty());
  EXPECT_EQ(state->protocolFilter(), "全部");
  EXPECT_TRUE(state->visibleSessionResults().empty());
  EXPECT_TRUE(state->sessionSearchMatchCache().empty());
  EXPECT_FALSE(state->isFilteringSessions());
}

// The page may be deleted while its work still runs: the work finishes on its own copies and
// nothing of the page is touched (run under AddressSanitizer).
TEST_F(SessionsPageStateTest, DeletingThePageWhileWorkRunsDropsTheResults) {
  type(QStringLiteral("example"), 300ms);
  state->selectSession(fixture.sessions.shop);
  ASSERT_EQ(searches.pending(), 1u);
  state.reset();
  searches.finishAll();
  inspections.finishAll();

  SessionsTaskRunner searchPool(QStringLiteral("test-search"), 2, QThread::LowPriority);
  SessionsTaskRunner inspectionPool(QStringLiteral("test-inspection"), 2, QThread::NormalPriority);
  for (int i = 0; i < 20; ++i) {
    auto page = std::make_unique<SessionsPageState>(*fixture.model, *fixture.environment.scheduler, searchPool,
                                                    inspectionPool);
    page->setSearchText(QStringLiteral("example"));
    fixture.environment.advance(300ms);
    page->selectSession(i % 2 ? fixture.sessions.shop : fixture.sessions.poll);
  }
  // The pools finish their work before they go (at the end of this scope).
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace nimbra
