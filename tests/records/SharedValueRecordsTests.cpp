#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/CaptureRuleDraft.h"
#include "records/PayloadPresentation.h"

namespace nimbra {
namespace {

CaptureRuleDraft draft(std::string value = "", CaptureAction action = CaptureAction::metadata) {
  return CaptureRuleDraft{"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "any", "all", std::move(value), action, true};
}

TEST(CaptureRuleDraft, RuleLineJoinsTheFieldsWithoutNormalising) {
  EXPECT_EQ(draft().ruleLine(), "any all * metadata");
  EXPECT_EQ(draft("*").ruleLine(), "any all * metadata");
  auto spaced = draft(" a b ", CaptureAction::none);
  spaced.transportProtocol = "TCP";
  EXPECT_EQ(spaced.ruleLine(), "TCP all  a b  none");
}

TEST(CaptureRuleDraft, JsonRoundTripKeepsEveryFieldAndTheEmptyValue) {
  std::vector<CaptureRuleDraft> drafts = {draft(), CaptureRuleDraft::make("tcp", "suffix", ".example.com", CaptureAction::full, false)};
  const auto text = encodeCaptureRuleDrafts(drafts);
  const auto parsed = nlohmann::json::parse(text);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].size(), 6u);
  EXPECT_EQ(parsed[0]["value"], "");
  EXPECT_EQ(parsed[0]["action"], "metadata");
  EXPECT_EQ(parsed[1]["isEnabled"], false);
  const auto decoded = decodeCaptureRuleDrafts(text);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(captureRuleDraftArraysEqual(*decoded, drafts));
  EXPECT_EQ(CaptureRuleDraft::decodeJson(drafts[1].encodeJson()), drafts[1]);
}

TEST(CaptureRuleDraft, DecodingNeedsAllSixKeysWithTheirTypes) {
  const std::string good =
      R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","transportProtocol":"any","matchType":"all","value":"","action":"none","isEnabled":true,"note":"ignored"})";
  const auto decoded = CaptureRuleDraft::decodeJson(good);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->id, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(decoded->action, CaptureAction::none);

  const char* bad[] = {
      R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","transportProtocol":"any","matchType":"all","value":"","action":"none"})",
      R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","transportProtocol":"any","matchType":"all","value":null,"action":"none","isEnabled":true})",
      R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","transportProtocol":"any","matchType":"all","value":"","action":"none","isEnabled":1})",
      R"({"id":"not-a-uuid","transportProtocol":"any","matchType":"all","value":"","action":"none","isEnabled":true})",
      R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","transportProtocol":"any","matchType":"all","value":"","action":"Full","isEnabled":true})",
      R"({"id":"E621E1F8C36C-495A-93FC-0C247A3E6E5F0","transportProtocol":"any","matchType":"all","value":"","action":"full","isEnabled":true})",
      R"([1])",
      R"({)",
  };
  for (const auto* text : bad) EXPECT_FALSE(CaptureRuleDraft::decodeJson(text)) << text;
  // One draft without "isEnabled" fails the whole stored list.
  EXPECT_FALSE(decodeCaptureRuleDrafts(std::string("[") + good + "," + bad[0] + "]"));
  EXPECT_FALSE(decodeCaptureRuleDrafts(good));
  EXPECT_TRUE(decodeCaptureRuleDrafts("[]"));
}

TEST(CaptureRuleDraft, EqualityComparesAllFieldsAndListsCompareInOrder) {
  auto a = draft(), b = draft();
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<CaptureRuleDraft>{}(a), std::hash<CaptureRuleDraft>{}(b));
  b.isEnabled = false;
  EXPECT_NE(a, b);
  auto c = CaptureRuleDraft::make("tcp", "domain", "x.example", CaptureAction::full);
  EXPECT_FALSE(captureRuleDraftArraysEqual({a, c}, {c, a}));
  EXPECT_FALSE(captureRuleDraftArraysEqual({a}, {a, a}));
  EXPECT_TRUE(captureRuleDraftArraysEqual({}, {}));
  const std::vector<CaptureRuleDraft> list = {a, c};
  EXPECT_TRUE(captureRuleDraftArraysEqual(list, list));
}

TEST(PayloadPresentation, RawValuesAreTheLabelKeysAndMatchExactly) {
  std::vector<std::string_view> raw;
  for (const auto presentation : kAllPayloadPresentations) raw.push_back(to_string(presentation));
  EXPECT_EQ(raw, (std::vector<std::string_view>{"解析", "文本", "Hex", "Base64"}));
  EXPECT_EQ(payloadPresentationFromString("Hex"), PayloadPresentation::hex);
  EXPECT_FALSE(payloadPresentationFromString("hex"));
}

}  // namespace
}  // namespace nimbra
