#include <gtest/gtest.h>

#include <QAccessible>

#include "localization/Localization.h"
#include "ui/dashboard/NimbraDonutChart.h"
#include "ui/dashboard/ProtocolSlice.h"
#include "ui/dashboard/SessionTypesCard.h"
#include "ui/kit/NimbraColors.h"

namespace nimbra {
namespace {

CaptureSession session(std::int64_t port, bool plaintext, std::string protocol = "TCP") {
  static int next = 0;
  CaptureSession result;
  result.id = "connection-" + std::to_string(++next);
  result.port = port;
  result.transportProtocol = std::move(protocol);
  result.hasPlaintextStream = plaintext;
  return result;
}

TEST(SessionTypeCounting, EachSessionCountsAsExactlyOneKind) {
  const struct {
    const char* why;
    std::vector<CaptureSession> sessions;
    SessionTypeCounts expected;
  } cases[] = {
      {"no sessions", {}, {0, 0, 0}},
      {"port 443 without plaintext is HTTPS", {session(443, false)}, {0, 1, 0}},
      {"a recorded plaintext stream wins over port 443", {session(443, true)}, {0, 0, 1}},
      {"plaintext on another port is still plaintext", {session(8443, true)}, {0, 0, 1}},
      {"port 80 is HTTP", {session(80, false)}, {1, 0, 0}},
      {"any other port without plaintext is HTTP", {session(8443, false), session(22, false)}, {2, 0, 0}},
      {"the port decides, not the protocol", {session(443, false, "UDP")}, {0, 1, 0}},
      {"a mix", {session(80, false), session(443, false), session(443, true), session(443, false)}, {1, 2, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(countSessionTypes(c.sessions), c.expected) << c.why;
}

TEST(SessionTypeSlices, ComeInOrderWithTheirColoursAndFreshIdentities) {
  setInterfaceLanguage("en");
  const auto slices = sessionTypeSlices(SessionTypeCounts{3, 2, 1});
  ASSERT_EQ(slices.size(), 3u);
  EXPECT_EQ(slices[0].name, "HTTP");
  EXPECT_EQ(slices[1].name, "HTTPS");
  EXPECT_EQ(slices[2].name, "HTTPS Plaintext") << "the third name is looked up";
  EXPECT_EQ(slices[0].count, 3);
  EXPECT_EQ(slices[1].count, 2);
  EXPECT_EQ(slices[2].count, 1);
  EXPECT_EQ(slices[0].color, nimbraGreen());
  EXPECT_EQ(slices[1].color, withOpacity(nimbraGreen(), 0.48));
  EXPECT_EQ(slices[2].color, nimbraCoral());
  const auto again = sessionTypeSlices(SessionTypeCounts{3, 2, 1});
  EXPECT_NE(slices[0].id, again[0].id) << "every build makes new identities";
  setInterfaceLanguage("zh-Hans");
  EXPECT_EQ(sessionTypeSlices({})[2].name, "HTTPS 明文");
}

TEST(SessionTypeSlices, PercentagesAreCutTowardZeroAndNeverDivideByZero) {
  const struct {
    SessionTypeCounts counts;
    std::array<int, 3> percent;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}},      // divisor 1, not 0
      {{1, 1, 1}, {33, 33, 33}},   // sums to 99
      {{2, 1, 0}, {66, 33, 0}},    // 66.7 is cut, not rounded
      {{0, 7, 0}, {0, 100, 0}},
      {{1, 0, 199}, {0, 0, 99}},   // 0.5% shows as 0
      // Of 100 sessions: a floating-point quotient cuts 29, 57 and 58 to one less.
      {{29, 71, 0}, {29, 71, 0}},
      {{57, 0, 43}, {57, 0, 43}},
      {{0, 58, 42}, {0, 58, 42}},
  };
  for (const auto& c : cases) {
    const auto slices = sessionTypeSlices(c.counts);
    const auto divisor = sliceDivisor(slices);
    EXPECT_GE(divisor, 1);
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(slicePercent(slices[i].count, divisor), c.percent[i]) << c.counts.http << "/" << c.counts.https << "/"
                                                                        << c.counts.plaintext << " slice " << i;
  }
  EXPECT_EQ(slicePercentText(1, 3), "33%");
  EXPECT_EQ(slicePercentText(29, 100), "29%");
  // Every count of 100 sessions is its own percentage, and of 1,000 its tenth.
  for (std::int64_t count = 0; count <= 100; ++count) EXPECT_EQ(slicePercent(count, 100), count);
  for (std::int64_t count = 0; count <= 1000; ++count) EXPECT_EQ(slicePercent(count, 1000), count / 10) << count;
}

TEST(DonutSegments, ArePartedByASmallGapAndEmptyKindsHaveNoLength) {
  // All sessions of one kind: the arc leaves a gap of 0.006 at the top where the track shows.
  auto segments = donutSegments(sessionTypeSlices({5, 0, 0}), 5);
  EXPECT_DOUBLE_EQ(segments[0].start, 0.003);
  EXPECT_DOUBLE_EQ(segments[0].end, 0.997);
  for (std::size_t i = 1; i < 3; ++i) EXPECT_LE(segments[i].end - segments[i].start, 0.0) << i;

  // Neighbours: each ends 0.006 before the next begins.
  segments = donutSegments(sessionTypeSlices({1, 1, 2}), 4);
  EXPECT_DOUBLE_EQ(segments[0].start, 0.003);
  EXPECT_DOUBLE_EQ(segments[0].end, 0.247);
  EXPECT_DOUBLE_EQ(segments[1].start, 0.253);
  EXPECT_DOUBLE_EQ(segments[1].end, 0.497);
  EXPECT_DOUBLE_EQ(segments[2].start, 0.503);
  EXPECT_DOUBLE_EQ(segments[2].end, 0.997);

  // No sessions: only the track; nothing divides by zero.
  for (const auto& segment : donutSegments(sessionTypeSlices({}), 0)) EXPECT_LE(segment.end - segment.start, 0.0);
}

TEST(DonutAccessibleLabel, JoinsTheSlicesByTheLanguagesComma) {
  const auto slices = sessionTypeSlices({1, 1, 0});
  setInterfaceLanguage("en");
  EXPECT_EQ(donutAccessibleLabel(sessionTypeSlices({1, 1, 0}), 2, "en"), "HTTP 50%, HTTPS 50%, HTTPS Plaintext 0%");
  setInterfaceLanguage("zh-Hans");
  EXPECT_EQ(donutAccessibleLabel(slices, 2, "zh-Hans"), "HTTP 50%，HTTPS 50%，HTTPS 明文 0%");
  EXPECT_EQ(donutAccessibleLabel(slices, 2, "ja"), "HTTP 50%，HTTPS 50%，HTTPS 明文 0%");
}

TEST(SessionTypesCard, ShowsTheSessionListsMixAndFollowsTheLanguage) {
  setInterfaceLanguage("zh-Hans");
  SessionTypesCard card(nullptr);
  EXPECT_EQ(card.legendTexts(), (QStringList{"HTTP 0%", "HTTPS 0%", "HTTPS 明文 0%"}));
  card.setSessions({session(80, false), session(443, false), session(443, true), session(8080, false)});
  EXPECT_EQ(card.title(), "会话类型");
  EXPECT_EQ(card.legendTexts(), (QStringList{"HTTP 50%", "HTTPS 25%", "HTTPS 明文 25%"}));
  auto* chart = QAccessible::queryAccessibleInterface(card.donut());
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->role(), QAccessible::Chart);
  EXPECT_EQ(chart->text(QAccessible::Name), "HTTP 50%，HTTPS 25%，HTTPS 明文 25%");

  setInterfaceLanguage("en");
  card.refreshTexts();
  EXPECT_EQ(card.title(), "Session Types");
  EXPECT_EQ(card.legendTexts(), (QStringList{"HTTP 50%", "HTTPS 25%", "HTTPS Plaintext 25%"}));
  EXPECT_EQ(chart->text(QAccessible::Name), "HTTP 50%, HTTPS 25%, HTTPS Plaintext 25%");
  setInterfaceLanguage("zh-Hans");
}

}  // namespace
}  // namespace nimbra
