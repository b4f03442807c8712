#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

#include "records/http/HTTPTransactionCache.h"

namespace nimbra {
namespace {

const std::string kRequest = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";
const std::string kResponse = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

CaptureSession sessionWith(std::string id, std::string request, std::string response, bool plaintext = true) {
  CaptureSession session;
  session.id = std::move(id);
  session.hasPlaintextStream = plaintext;
  (plaintext ? session.plaintextRequestData : session.transportRequestData) = SharedBytes(std::string_view(request));
  (plaintext ? session.plaintextResponseData : session.transportResponseData) = SharedBytes(std::string_view(response));
  return session;
}

TEST(HTTPTransactionCache, ParsesTheChosenStreamsOnceAndReusesTheEntry) {
  HTTPTransactionCache cache;
  auto session = sessionWith("A1", kRequest, kResponse);
  session.transportRequestData = SharedBytes(std::string_view("\x16\x03\x01 encrypted"));
  const auto first = httpTransactions(session, {}, cache);
  ASSERT_EQ(first->transactions.size(), 1u);
  EXPECT_EQ(first->transactions[0].request->startLine, "GET /a HTTP/1.1");
  EXPECT_EQ(httpTransactions(session, {}, cache), first);  // same entry: no new parse
  EXPECT_EQ(cache.size(), 1u);

  // The plaintext pair wins once plaintext was recorded; without it the transport pair is used.
  const auto transport = sessionWith("T1", kRequest, kResponse, false);
  EXPECT_EQ(httpTransactions(transport, {}, cache)->transactions.size(), 1u);
  EXPECT_EQ(session.httpTransactionCacheKey(), "A1|plaintext|" + std::to_string(kRequest.size()) + "|" +
                                                   std::to_string(kResponse.size()) + "|complete");
}

TEST(HTTPTransactionCache, GrownStreamsAndTruncationGetNewEntries) {
  HTTPTransactionCache cache;
  auto session = sessionWith("B2", kRequest, "");
  const auto before = httpTransactions(session, {}, cache);
  EXPECT_FALSE(before->transactions[0].response);
  session.plaintextResponseData.append(std::span(reinterpret_cast<const std::uint8_t*>(kResponse.data()), kResponse.size()));
  const auto after = httpTransactions(session, {}, cache);
  ASSERT_TRUE(after->transactions[0].response);
  session.plaintextPreviewTruncated = true;
  const auto cut = httpTransactions(session, {}, cache);
  EXPECT_NE(cut, after);
  EXPECT_TRUE(cut->transactions[0].response->sourceWasTruncated);
  EXPECT_EQ(cache.size(), 3u);
}

TEST(HTTPTransactionCache, AStoppedTaskGetsNothingAndStoresNothing) {
  HTTPTransactionCache cache;
  std::stop_source source;
  source.request_stop();
  const auto result = httpTransactions(sessionWith("C3", kRequest, kResponse), source.get_token(), cache);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->transactions.empty());
  EXPECT_EQ(cache.size(), 0u);
}

TEST(HTTPTransactionCache, HoldsAtMost128EntriesDroppingTheLeastRecentlyUsed) {
  HTTPTransactionCache cache;
  const auto keep = sessionWith("keep", kRequest, kResponse);
  const auto kept = httpTransactions(keep, {}, cache);
  for (int i = 0; i < 200; ++i) {
    httpTransactions(sessionWith("s" + std::to_string(i), kRequest, kResponse), {}, cache);
    if (i % 50 == 0) {
      EXPECT_EQ(httpTransactions(keep, {}, cache), kept);  // recently used, so kept
    }
  }
  EXPECT_EQ(cache.size(), HTTPTransactionCache::kCountLimit);
  EXPECT_FALSE(cache.find(sessionWith("s0", kRequest, kResponse).httpTransactionCacheKey()));
}

TEST(HTTPTransactionCache, IsSafeFromManyThreads) {
  HTTPTransactionCache cache(16);
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 300; ++i) {
        const auto session = sessionWith("x" + std::to_string((i * 7 + t) % 40), kRequest, kResponse);
        EXPECT_EQ(httpTransactions(session, {}, cache)->transactions.size(), 1u);
      }
    });
  threads.clear();
  EXPECT_LE(cache.size(), 16u);
}

}  // namespace
}  // namespace nimbra
