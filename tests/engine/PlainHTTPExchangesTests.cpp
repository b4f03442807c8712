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
            "GET /2?x HTTP/1.1\r\nHost: a.example\r\nConnection: close\r\n\r\n"
            "HEAD /3 HTTP/1.1\r\nHost: a.example:80\r\nConnection: close\r\n\r\n");
  EXPECT_FALSE(exchanges.clientMovedOn());
}

// Anything but a request for the first origin ends what the connection takes from the client,
// and none of its bytes go to the origin.
TEST(PlainHTTPExchanges, TheFirstRequestForAnotherOriginEndsWhatTheClientSends) {
  const std::string notForThisOrigin[] = {
      "GET http://b.example/ HTTP/1.1\r\nCookie: b=secret\r\n\r\n",
      "GET http://a.example:8080/ HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: b.example\r\nCookie: b=secret\r\n\r\n",
      "CONNECT a.example:80 HTTP/1.1\r\n\r\n",
      "NOT HTTP AT ALL\r\n\r\n",
      "GET http://a.example/ HTTP/1.1\r\nX: a\x0b" "Cookie: b=secret\r\n\r\n",
      "POST http://a.example/ HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
      std::string(262145, 'x'),  // longer than any head
  };
  for (const auto& request : notForThisOrigin) {
    PlainHTTPExchanges exchanges(targetOf(kFirst));
    EXPECT_EQ(forwarded(exchanges, request + "GET http://a.example/later HTTP/1.1\r\n\r\n"), "") << request.substr(0, 60);
    EXPECT_TRUE(exchanges.clientMovedOn()) << request.substr(0, 60);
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
      EXPECT_TRUE(out.ends_with("GET /after HTTP/1.1\r\nConnection: close\r\n\r\n")) << out;
    }
  }
}

TEST(PlainHTTPExchanges, WhatCameWithTheFirstHeadIsReadLikeEverythingAfterIt) {
  const auto first = targetOf("POST http://a.example/1 HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody"
                              "GET http://a.example/2 HTTP/1.1\r\n\r\n"
                              "GET http://b.example/3 HTTP/1.1\r\nCookie: b=secret\r\n\r\n");
  PlainHTTPExchanges exchanges(first);
  EXPECT_EQ(forwarded(exchanges, first.bytesAfterHead), "bodyGET /2 HTTP/1.1\r\nConnection: close\r\n\r\n");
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
  }
}

}  // namespace
}  // namespace nimbra
