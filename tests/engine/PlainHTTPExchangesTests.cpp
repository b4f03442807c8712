#include <gtest/gtest.h>

#include <string>

#include "engine/PlainHTTPExchanges.h"
#include "engine/ProxyRequestHead.h"

namespace nimbra {
namespace {

using namespace std::string_literals;

const std::string kFirst = "GET http://a.example/1 HTTP/1.1\r\nHost: a.example\r\n\r\n";

LocalProxyTarget targetOf(const std::string& buffer) {
  auto target = parseRequestHead(buffer);
  EXPECT_TRUE(target) << buffer;
  return target.value_or(LocalProxyTarget{});
}

// What the client's bytes become on their way to the origin, fed in pieces of `piece` bytes.
std::string forwarded(PlainHTTPExchanges& exchanges, std::string_view bytes, std::size_t piece = 65536) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += piece) exchanges.fromClient(bytes.substr(at, piece), out);
  return out;
}

TEST(PlainHTTPExchanges, LaterRequestsForTheSameOriginGoOnRewrittenLikeTheFirst) {
  PlainHTTPExchanges exchanges(targetOf(kFirst));
  EXPECT_EQ(forwarded(exchanges, "GET http://A.example/2?x HTTP/1.1\r\nHost: a.example\r\nProxy-Connection: keep-alive\r\n\r\n"
                                 "HEAD /3 HTTP/1.1\r\nHost: a.example:80\r\n\r\n"),
            "GET /2?x HTTP/1.1\r\nHost: a.example\r\n\r\n"
            "HEAD /3 HTTP/1.1\r\nHost: a.example:80\r\n\r\n");
  EXPECT_FALSE(exchanges.clientMovedOn());
}

// Anything but a request for the first origin ends what the connection takes from the client,
// and none of its bytes go to the origin. A good request for another origin is asked again on a
// new connection; one the proxy refuses gets the 400 it would get as a first request.
TEST(PlainHTTPExchanges, TheFirstRequestForAnotherOriginEndsWhatTheClientSends) {
  const struct {
    std::string request;
    bool refused;
  } notForThisOrigin[] = {
      {"GET http://b.example/ HTTP/1.1\r\nCookie: b=secret\r\n\r\n", false},
      {"GET http://a.example:8080/ HTTP/1.1\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost: b.example\r\nCookie: b=secret\r\n\r\n", false},
      {"CONNECT a.example:80 HTTP/1.1\r\n\r\n", false},
      {"GET https://a.example/ HTTP/1.1\r\nHost: a.example\r\nCookie: b=secret\r\n\r\n", true},
      {"NOT HTTP AT ALL\r\n\r\n", true},
      {"GET http://a.example/ HTTP/1.1\r\nX: a\x0b" "Cookie: b=secret\r\n\r\n", true},
      {"POST http://a.example/ HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", true},
      {"GET http://a.example/ HTTP/1.1\r\nX-Trial : value\r\n\r\n", true},
      {std::string(262145, 'x'), true},  // longer than any head
  };
  for (const auto& c : notForThisOrigin) {
    PlainHTTPExchanges exchanges(targetOf(kFirst));
    EXPECT_EQ(forwarded(exchanges, c.request + "GET http://a.example/later HTTP/1.1\r\n\r\n"), "") << c.request.substr(0, 60);
    EXPECT_TRUE(exchanges.clientMovedOn()) << c.request.substr(0, 60);
    EXPECT_EQ(exchanges.refusedRequest(), c.refused) << c.request.substr(0, 60);
  }
  // Once moved on, the connection takes nothing more, not even a request for the first origin.
  PlainHTTPExchanges exchanges(targetOf(kFirst));
  forwarded(exchanges, "GET http://b.example/ HTTP/1.1\r\n\r\n");
  EXPECT_EQ(forwarded(exchanges, "GET http://a.example/2 HTTP/1.1\r\n\r\n"), "");
}

// A body is passed on as it is, whatever it looks like; only what follows its end is a request.
TEST(PlainHTTPExchanges, BodiesPassUnchangedWhateverTheyHold) {
  const std::string lookalike = "GET http://b.example/ HTTP/1.1\r\n\r\n";
  const std::string bodies[] = {
      "POST http://a.example/ HTTP/1.1\r\nContent-Length: " + std::to_string(lookalike.size()) + "\r\n\r\n" + lookalike,
      "POST http://a.example/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n22\r\n" + lookalike + "\r\n0\r\n\r\n",
  };
  for (const auto& request : bodies) {
    const std::string stream = request + "GET http://a.example/after HTTP/1.1\r\n\r\n";
    for (const std::size_t piece : {1, 5, 65536}) {
      PlainHTTPExchanges exchanges(targetOf(kFirst));
      const std::string out = forwarded(exchanges, stream, piece);
      EXPECT_FALSE(exchanges.clientMovedOn()) << request;
      EXPECT_NE(out.find(lookalike), std::string::npos) << request;
      EXPECT_TRUE(out.ends_with("GET /after HTTP/1.1\r\n\r\n")) << out;
    }
  }
}

TEST(PlainHTTPExchanges, WhatCameWithTheFirstHeadIsReadLikeEverythingAfterIt) {
  const auto first = targetOf("POST http://a.example/1 HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody"
                              "GET http://a.example/2 HTTP/1.1\r\n\r\n"
                              "GET http://b.example/3 HTTP/1.1\r\nCookie: b=secret\r\n\r\n");
  PlainHTTPExchanges exchanges(first);
  EXPECT_EQ(forwarded(exchanges, first.bytesAfterHead), "bodyGET /2 HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(exchanges.clientMovedOn());
}

// Answers are followed to learn when every request has its answer; whatever the reads do to them.
TEST(PlainHTTPExchanges, AnswersAreFollowedToTheirEnd) {
  struct Case {
    std::string requests;  // after the first GET
    std::string answers;
  };
  const Case cases[] = {
      {"", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
      {"GET http://a.example/2 HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nworld\r\n0\r\n\r\n"},
      // An answer to HEAD has no body, whatever its length says.
      {"HEAD http://a.example/2 HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"
       "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"},
      {"", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
      {"GET http://a.example/2 HTTP/1.1\r\n\r\n", "HTTP/1.1 204 No Content\r\n\r\nHTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n"},
      {"", "HTTP/1.0 200 OK\nContent-Length: 2\n\nok"},  // bare line feeds
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {1, 3, 65536}) {
      PlainHTTPExchanges exchanges(targetOf(kFirst));
      forwarded(exchanges, c.requests);
      const std::string_view answers = c.answers;
      for (std::size_t at = 0; at < answers.size(); at += piece) {
        EXPECT_FALSE(exchanges.allAnswered()) << c.answers << " before byte " << at;
        exchanges.fromOrigin(answers.substr(at, piece));
      }
      EXPECT_TRUE(exchanges.allAnswered()) << c.answers << " in pieces of " << piece;
    }
  }
}

// Where an answer's end cannot be told, only the end of the origin's stream ends it.
TEST(PlainHTTPExchanges, AnswersWithoutAKnownEndAreNeverTakenAsComplete) {
  const std::string answers[] = {
      "HTTP/1.1 200 OK\r\n\r\nbody until the close",
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",  // one more than asked for
      "SSH-2.0-OpenSSH\r\n\r\n",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
  };
  for (const auto& answer : answers) {
    PlainHTTPExchanges exchanges(targetOf(kFirst));
    exchanges.fromOrigin(answer);
    exchanges.fromOrigin("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    EXPECT_FALSE(exchanges.allAnswered()) << answer;
    // Not even a 101 switches a connection whose client did not ask to upgrade.
    EXPECT_FALSE(exchanges.switchedProtocols()) << answer;
  }
}

const std::string kUpgrade =
    "GET http://a.example/ws HTTP/1.1\r\nHost: a.example\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";

// After a request that asks to upgrade, the client's next bytes are held until the origin has
// answered it: they are the new protocol after a 101, and requests after any other final answer.
TEST(PlainHTTPExchanges, AnUpgradeSwitchesOnlyWhenTheOriginAnswers101) {
  const std::string frame = "\x81\x85\x01\x02\x03\x04iabhn";  // a masked WebSocket frame
  const std::string next = "GET http://a.example/next HTTP/1.1\r\n\r\n";
  const std::string switched = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
  const std::string refused = "HTTP/1.1 426 Upgrade Required\r\nContent-Length: 0\r\n\r\n";
  const struct {
    std::string first;      // the connection's first request
    std::string requests;   // forwarded after it
    std::string held;       // sent before the answers came
    std::string answers;
    bool switches;
    std::string released;   // what the held bytes became
  } cases[] = {
      {kUpgrade, "", frame, switched, true, frame},
      {kUpgrade, "", frame, "HTTP/1.1 100 Continue\r\n\r\n" + switched, true, frame},
      {kUpgrade, "", next, refused, false, "GET /next HTTP/1.1\r\n\r\n"},
      {kUpgrade, "", frame, refused, false, ""},  // not a request: none of it goes on
      // Pipelined after a plain request: the 101 is the second answer.
      {kFirst, kUpgrade, frame, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n" + switched, true, frame},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {1, 65536}) {
      PlainHTTPExchanges exchanges(targetOf(c.first));
      forwarded(exchanges, c.requests);
      EXPECT_EQ(forwarded(exchanges, c.held, piece), "") << c.answers;
      // Until the last byte of the answers, the upgrade's answer is not complete.
      const std::string_view answers = c.answers;
      for (std::size_t at = 0; at + 1 < answers.size(); at += piece) {
        exchanges.fromOrigin(answers.substr(at, std::min(piece, answers.size() - 1 - at)));
      }
      EXPECT_TRUE(exchanges.waitsForUpgradeAnswer()) << c.answers;
      exchanges.fromOrigin(answers.substr(answers.size() - 1));
      EXPECT_FALSE(exchanges.waitsForUpgradeAnswer()) << c.answers;
      EXPECT_EQ(exchanges.switchedProtocols(), c.switches) << c.answers;
      std::string released;
      exchanges.fromClient("", released);
      EXPECT_EQ(released, c.released) << c.answers;
    }
  }
}

// Once switched, every byte passes unchanged both ways, and only an end ends the connection.
TEST(PlainHTTPExchanges, AfterASwitchBytesPassUnchangedWhateverTheyLookLike) {
  PlainHTTPExchanges exchanges(targetOf(kUpgrade));
  exchanges.fromOrigin("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n");
  const std::string lookalike = "GET http://b.example/ HTTP/1.1\r\nCookie: b=secret\r\n\r\n";
  EXPECT_EQ(forwarded(exchanges, lookalike + "\x88\x80", 3), lookalike + "\x88\x80");
  exchanges.fromOrigin("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  EXPECT_FALSE(exchanges.clientMovedOn());
  EXPECT_FALSE(exchanges.allAnswered());
  EXPECT_FALSE(exchanges.owesAnswer());
}

TEST(PlainHTTPExchanges, AClientHoldingMoreThanAHeadWhileItsUpgradeWaitsHasMovedOn) {
  PlainHTTPExchanges exchanges(targetOf(kUpgrade));
  EXPECT_EQ(forwarded(exchanges, std::string(262144, 'x')), "");
  EXPECT_FALSE(exchanges.clientMovedOn());
  EXPECT_EQ(forwarded(exchanges, "x"), "");
  EXPECT_TRUE(exchanges.clientMovedOn());
}

// A body comes before anything is held back: the upgrade waits for its answer only once its
// request has gone out whole.
TEST(PlainHTTPExchanges, AnUpgradeRequestsBodyGoesOnBeforeTheClientWaits) {
  PlainHTTPExchanges exchanges(targetOf(
      "POST http://a.example/ws HTTP/1.1\r\nUpgrade: h2c\r\nContent-Length: 4\r\n\r\n"));
  EXPECT_FALSE(exchanges.waitsForUpgradeAnswer());
  EXPECT_EQ(forwarded(exchanges, "bodyPRI * HTTP/2.0\r\n\r\n"), "body");
  EXPECT_TRUE(exchanges.waitsForUpgradeAnswer());
}

// An answer is owed from the moment a request went out until its final answer has come whole.
TEST(PlainHTTPExchanges, AnAnswerIsOwedUntilItsEnd) {
  const struct {
    std::string answers;
    bool owed;
  } cases[] = {
      {"", true},
      {"HTTP/1.1 100 Continue\r\n\r\n", true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", true},
      {"HTTP/1.1 200 OK\r\n\r\nuntil the close", true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false},
      {"HTTP/1.1 204 No Content\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    PlainHTTPExchanges exchanges(targetOf(kFirst));
    exchanges.fromOrigin(c.answers);
    EXPECT_EQ(exchanges.owesAnswer(), c.owed) << c.answers;
  }
}

}  // namespace
}  // namespace nimbra
