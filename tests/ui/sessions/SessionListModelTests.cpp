#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ui/sessions/SessionListModel.h"

namespace nimbra {
namespace {

SessionSearchResult row(const std::string& id, std::int64_t uploadBytes = 100) {
  SessionSearchResult result;
  result.session.id = id;
  result.session.host = id + ".example";
  result.session.port = 443;
  result.session.uploadBytes = uploadBytes;
  return result;
}

std::vector<SessionSearchResult> rows(const std::vector<std::string>& ids) {
  std::vector<SessionSearchResult> results;
  for (const auto& id : ids) results.push_back(row(id));
  return results;
}

std::vector<std::string> idsOf(const SessionListModel& model) {
  std::vector<std::string> ids;
  for (int i = 0; i < model.rowCount(); ++i) ids.push_back(model.resultAt(i).id());
  return ids;
}

// The model as a view sees it: the tester checks every signal against the rows, and a reset
// would make the view lose its place and repaint everything.
class SessionListModelTest : public ::testing::Test {
 protected:
  SessionListModel model;
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
  QSignalSpy resets{&model, &QAbstractItemModel::modelReset};
};

TEST_F(SessionListModelTest, EachNewListIsAppliedAsItsChangesWithoutAReset) {
  struct Case {
    const char* what;
    std::vector<std::string> before;
    std::vector<std::string> after;
  };
  const std::vector<Case> cases = {
      {"first list", {}, {"a", "b", "c"}},
      {"the same list", {"a", "b", "c"}, {"a", "b", "c"}},
      {"new sessions on top", {"a", "b", "c"}, {"x", "y", "a", "b", "c"}},
      {"new sessions between and below", {"a", "b", "c"}, {"a", "x", "b", "c", "y", "z"}},
      {"a narrower filter", {"a", "b", "c", "d", "e"}, {"b", "d"}},
      {"newer activity moves rows up", {"a", "b", "c", "d"}, {"c", "a", "d", "b"}},
      {"all at once", {"a", "b", "c", "d", "e"}, {"n", "e", "b", "m", "a"}},
      {"nothing shared", {"a", "b"}, {"c", "d"}},
      {"cleared", {"a", "b", "c"}, {}},
  };
  for (const auto& c : cases) {
    model.setResults(rows(c.before));
    resets.clear();
    model.setResults(rows(c.after));
    EXPECT_EQ(idsOf(model), c.after) << c.what;
    EXPECT_EQ(resets.count(), 0) << c.what;
  }
}

TEST_F(SessionListModelTest, RandomListChangesLeaveExactlyTheNewRows) {
  std::mt19937 random(20261214);
  std::vector<std::string> pool;
  for (int i = 0; i < 40; ++i) pool.push_back("s" + std::to_string(i));
  for (int step = 0; step < 400; ++step) {
    std::vector<std::string> ids;
    std::sample(pool.begin(), pool.end(), std::back_inserter(ids), random() % (pool.size() + 1), random);
    // Mostly a few rows moved, as activity reorders a list; sometimes shuffled through.
    if (random() % 4 == 0) {
      std::shuffle(ids.begin(), ids.end(), random);
    } else if (ids.size() > 1) {
      for (int swaps = static_cast<int>(random() % 3); swaps > 0; --swaps)
        std::swap(ids[random() % ids.size()], ids[random() % ids.size()]);
    }
    std::vector<SessionSearchResult> results = rows(ids);
    for (auto& result : results) result.session.uploadBytes = static_cast<std::int64_t>(random() % 3);
    model.setResults(results);
    ASSERT_EQ(idsOf(model), ids) << "step " << step;
    for (int i = 0; i < model.rowCount(); ++i)
      ASSERT_EQ(model.resultAt(i).session.uploadBytes, results[static_cast<std::size_t>(i)].session.uploadBytes);
  }
  EXPECT_EQ(resets.count(), 0);
}

TEST_F(SessionListModelTest, OnlyRowsThatLookDifferentAreReportedChanged) {
  model.setResults(rows({"a", "b", "c", "d", "e"}));
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  auto next = rows({"a", "b", "c", "d", "e"});
  next[1].session.downloadBytes = 4096;                                                  // size column
  next[3].matches.insert(SessionSearchMatchLocation::responseContent);                   // match markers
  next[4].session.plaintextResponseData = SharedBytes(std::string_view("recorded bytes"));  // not shown
  model.setResults(next);

  std::set<int> changedRows;
  for (const auto& change : changes) {
    const auto from = change.at(0).value<QModelIndex>().row();
    const auto to = change.at(1).value<QModelIndex>().row();
    for (int i = from; i <= to; ++i) changedRows.insert(i);
  }
  EXPECT_EQ(changedRows, (std::set<int>{1, 3}));
  EXPECT_EQ(model.resultAt(4).session.plaintextResponseData.size(), 14u) << "the newest values are kept";
}

TEST_F(SessionListModelTest, TheViewsCurrentRowFollowsItsSession) {
  model.setResults(rows({"a", "b", "c", "d"}));
  const QPersistentModelIndex current(model.index(1));
  model.setResults(rows({"x", "c", "d", "b"}));
  ASSERT_TRUE(current.isValid());
  EXPECT_EQ(current.row(), 3);
  EXPECT_EQ(model.resultAt(current.row()).id(), "b");

  model.setResults(rows({"x", "c", "d"}));
  EXPECT_FALSE(current.isValid());
}

}  // namespace
}  // namespace nimbra
