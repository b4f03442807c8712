#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/http/HTTPTransactionCache.h"
#include "tests/ui/sessions/SessionBuilder.h"
#include "ui/sessions/core/DetailPayloadList.h"
#include "ui/sessions/core/TransactionSummary.h"

namespace nimbra {
namespace {

NimbraHTTPMessage message(NimbraHTTPMessage::Kind kind, std::string startLine,
                          std::vector<NimbraHTTPHeader> headers = {}, std::string body = {}) {
  NimbraHTTPMessage m;
  m.kind = kind;
  m.startLine = std::move(startLine);
  m.headers = std::move(headers);
  m.body.assign(body.begin(), body.end());
  m.bodyIsComplete = true;
  return m;
}

NimbraHTTPMessage request(std::string line, std::vector<NimbraHTTPHeader> headers = {}, std::string body = {}) {
  return message(NimbraHTTPMessage::Kind::request, std::move(line), std::move(headers), std::move(body));
}

NimbraHTTPMessage response(std::string line) { return message(NimbraHTTPMessage::Kind::response, std::move(line)); }

TEST(TransactionSummary, DerivesMethodTargetAndStatusFromTheStartLines) {
  struct Case {
    std::optional<NimbraHTTPMessage> request;
    std::optional<NimbraHTTPMessage> response;
    std::string method;
    std::string target;
    std::optional<std::string> status;
  };
  const std::vector<Case> cases{
      {request("GET /a HTTP/1.1"), response("HTTP/1.1 404 Not Found"), "GET", "/a", "404"},
      {request("GET"), std::nullopt, "GET", "GET", std::nullopt},  // a single word is method and target
      {request("PUT /path extra HTTP/1.1"), response("HTTP/1.1 204"), "PUT", "/path", "204"},
      {request("POST   /spaced  HTTP/1.1"), response("HTTP/1.1  201  Created"), "POST", "/spaced", "201"},
      {std::nullopt, response("HTTP/1.1 200 OK"), "HTTP", "等待请求数据", "200"},
      {request(""), response("HTTP/1.1"), "HTTP", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto summary = TransactionSummary::of(NimbraHTTPTransaction{c.request, c.response});
    EXPECT_EQ(summary.method, c.method) << c.target;
    EXPECT_EQ(summary.target, c.target);
    EXPECT_EQ(summary.statusCode, c.status) << c.target;
  }
}

TEST(TransactionSummary, CountsHeadTextsAndBodiesOfBothMessages) {
  // 14-byte start line, one 7-byte header line, empty body, no response: 14 + 1 + 7.
  const auto lone = TransactionSummary::of(NimbraHTTPTransaction{request("GET / HTTP/1.1", {{"Host", "a"}}), std::nullopt});
  EXPECT_EQ(lone.byteCount, 22);
  const auto both = TransactionSummary::of(
      NimbraHTTPTransaction{request("POST / HTTP/1.1", {}, "abcd"), response("HTTP/1.1 200 OK")});
  EXPECT_EQ(both.byteCount, 15 + 4 + 15);
}

SharedHTTPTransactions transactions(std::vector<NimbraHTTPTransaction> list) {
  return std::make_shared<const HTTPTransactionCacheEntry>(HTTPTransactionCacheEntry{std::move(list)});
}

std::vector<std::string> idsOf(const std::vector<DetailPayload>& payloads) {
  std::vector<std::string> ids;
  for (const auto& payload : payloads) ids.push_back(payload.id);
  return ids;
}

TEST(DetailPayloadList, NamesThePanelsOfEachTabAfterSessionIndexAndPart) {
  const CaptureSession session = test::SessionBuilder("S1", "shop.example.test", 443).build();
  const auto three = transactions({{request("GET /1 HTTP/1.1"), response("HTTP/1.1 200 OK")},
                                   {request("GET /2 HTTP/1.1"), response("HTTP/1.1 200 OK")},
                                   {request("GET /3 HTTP/1.1", {{"Host", "a"}}, "xyz"), std::nullopt}});
  EXPECT_EQ(idsOf(detailPayloads(session, three, 2, SessionDetailTab::overview)),
            (std::vector<std::string>{"S1-2-request-header", "S1-2-request-body", "S1-2-response-header",
                                      "S1-2-response-body"}));
  EXPECT_EQ(idsOf(detailPayloads(session, three, 2, SessionDetailTab::body)),
            (std::vector<std::string>{"S1-2-request-body", "S1-2-response-body"}));
  EXPECT_EQ(idsOf(detailPayloads(session, three, 2, SessionDetailTab::raw)),
            (std::vector<std::string>{"S1-2-request-raw", "S1-2-response-raw"}));

  const auto overview = detailPayloads(session, three, 2, SessionDetailTab::overview);
  EXPECT_EQ(overview[0].title, "请求头");
  EXPECT_EQ(overview[0].symbol, "arrow.up.circle.fill");
  EXPECT_EQ(overview[0].byteCount, 15 + 1 + 7);
  EXPECT_EQ(overview[0].accent, DetailPayloadAccent::request);
  EXPECT_EQ(overview[1].byteCount, 3);
  ASSERT_TRUE(overview[1].content.message);
  EXPECT_EQ(overview[1].content.message->startLine, "GET /3 HTTP/1.1");
  // The missing response: no message, no bytes, and an empty text naming the part.
  EXPECT_EQ(overview[2].byteCount, 0);
  EXPECT_FALSE(overview[2].content.message);
  EXPECT_EQ(overview[2].content.emptyText, "当前事务没有响应头");
  EXPECT_EQ(overview[3].content.emptyText, "当前事务没有响应体");
  EXPECT_EQ(overview[3].accent, DetailPayloadAccent::response);
  EXPECT_EQ(overview[3].symbol, "doc.richtext");
}

TEST(DetailPayloadList, ShowsTheConnectionsStreamsOnTheRawTabWithOrWithoutTransactions) {
  const CaptureSession decrypted = test::SessionBuilder("D", "shop.example.test", 443)
                                       .sent("tls-bytes")
                                       .decrypted()
                                       .sent("GET / HTTP/1.1\r\n\r\n")
                                       .build();
  const auto raw = detailPayloads(decrypted, nullptr, 0, SessionDetailTab::raw);
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(raw[0].content.rawBytes.view(), "GET / HTTP/1.1\r\n\r\n") << "the plaintext stream once decrypted";
  EXPECT_EQ(raw[0].byteCount, 18);
  EXPECT_EQ(raw[1].byteCount, 0);
  EXPECT_EQ(raw[1].content.emptyText, "当前连接没有响应原始数据");
  EXPECT_EQ(raw[0].title, "请求原始流");

  // Without a parsed transaction the head and body panels say so.
  const auto overview = detailPayloads(decrypted, nullptr, 0, SessionDetailTab::overview);
  EXPECT_EQ(overview[0].content.emptyText, "当前事务没有请求头");
  EXPECT_FALSE(overview[0].content.message);
}

// What a panel is handed again: only a payload that would show differently. A session parsed
// again after it grew gives new message objects that may hold the very same transaction.
TEST(DetailPayloadList, APayloadIsTheSameOnlyWhenItWouldShowTheSame) {
  const CaptureSession session = test::SessionBuilder("S1", "shop.example.test", 443).build();
  const auto bodyOf = [&](std::optional<NimbraHTTPMessage> message) {
    return detailPayloads(session, transactions({{request("GET / HTTP/1.1"), std::move(message)}}), 0,
                          SessionDetailTab::overview)[3];
  };
  NimbraHTTPMessage ok = response("HTTP/1.1 200 OK");
  ok.body.assign({'a', 'b', 'c'});
  NimbraHTTPMessage otherBytes = ok;
  otherBytes.body.assign({'a', 'b', 'x'});
  NimbraHTTPMessage stillComing = ok;
  stillComing.bodyIsComplete = false;
  NimbraHTTPMessage empty = response("HTTP/1.1 200 OK");
  const DetailPayload shown = bodyOf(ok);

  struct Case {
    const char* what;
    DetailPayload next;
    bool same;
  };
  DetailPayload retitled = shown;
  retitled.title = "Response Body";
  const std::vector<Case> cases = {
      {"the same transaction parsed again", bodyOf(ok), true},
      {"other bytes of the same length", bodyOf(otherBytes), false},
      {"the same bytes, not complete yet", bodyOf(stillComing), false},
      {"another language", retitled, false},
  };
  for (const auto& c : cases) EXPECT_EQ(showsSamePayload(shown, c.next), c.same) << c.what;
  EXPECT_FALSE(showsSamePayload(bodyOf(empty), bodyOf(std::nullopt))) << "an empty body is not a missing response";

  // Raw streams compare by their bytes, wherever they are kept.
  const CaptureSession grown = test::SessionBuilder("S1", "shop.example.test", 443).sent("GET / HTTP/1.1\r\n").build();
  const CaptureSession copied = test::SessionBuilder("S1", "shop.example.test", 443).sent("GET / HTTP/1.1\r\n").build();
  const CaptureSession other = test::SessionBuilder("S1", "shop.example.test", 443).sent("PUT / HTTP/1.1\r\n").build();
  const auto rawOf = [](const CaptureSession& s) { return detailPayloads(s, nullptr, 0, SessionDetailTab::raw)[0]; };
  EXPECT_TRUE(showsSamePayload(rawOf(grown), rawOf(copied)));
  EXPECT_FALSE(showsSamePayload(rawOf(grown), rawOf(other)));
}

}  // namespace
}  // namespace nimbra
