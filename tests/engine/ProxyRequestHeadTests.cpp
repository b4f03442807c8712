#include <gtest/gtest.h>

#include <string>

#include "engine/ProxyRequestHead.h"

namespace nimbra {
namespace {

using namespace std::string_literals;

TEST(RequestHead, IncompleteHeadsGiveNoTargetUntilTheBlankLine) {
  EXPECT_FALSE(parseRequestHead("GET http://example.com/ HTTP/1.1\r\nHost: example.com\r\n"));
  EXPECT_FALSE(parseRequestHead("GET http://example.com/ HTTP/1.1\nHost: example.com\n"));
  EXPECT_FALSE(parseRequestHead("\r\n\r\n\n"));
  EXPECT_TRUE(parseRequestHead("GET http://example.com/ HTTP/1.1\r\nHost: example.com\r\n\r\n"));
}

// A line ends at LF, with or without a CR before it, as RFC 9112 lets a recipient read it; empty
// lines before the request line are skipped. What goes on is the head as the proxy read it, every
// line ended with CR LF, so the origin reads the same lines.
TEST(RequestHead, BareLineFeedsEndLinesAndTheForwardedHeadUsesCRLF) {
  const struct {
    std::string head;
    std::string forwarded;
  } cases[] = {
      {"GET http://example.com/a HTTP/1.1\nHost: example.com\n\n", "GET /a HTTP/1.1\r\nHost: example.com\r\n\r\n"},
      {"GET /a HTTP/1.1\nHost: example.com\nX-Mixed: 1\r\n\n", "GET /a HTTP/1.1\r\nHost: example.com\r\nX-Mixed: 1\r\n\r\n"},
      {"\r\n\nGET /a HTTP/1.0\r\nHost: example.com\n\r\n", "GET /a HTTP/1.0\r\nHost: example.com\r\n\r\n"},
      {"POST /a HTTP/1.1\nHost: example.com\nContent-Length: 4\n\n",
       "POST /a HTTP/1.1\r\nHost: example.com\r\nContent-Length: 4\r\n\r\n"},
  };
  for (const auto& c : cases) {
    const auto target = parseRequestHead(c.head + "body");
    ASSERT_TRUE(target) << c.head;
    EXPECT_EQ(target->initialPayload, c.forwarded) << c.head;
    EXPECT_EQ(target->headLength, c.head.size()) << c.head;
    EXPECT_EQ(target->bytesAfterHead, "body") << c.head;
    EXPECT_EQ(target->host, "example.com") << c.head;
  }
  const auto connect = parseRequestHead("CONNECT example.com:8443 HTTP/1.1\n\n\x16\x03");
  ASSERT_TRUE(connect);
  EXPECT_EQ(connect->port, 8443);
  EXPECT_EQ(connect->bytesAfterHead, "\x16\x03");
}

// Field values are bytes: obs-text (bytes above 0x7F, Latin-1 cookies and file names) passes
// unchanged, in either form of target. Only what the proxy reads itself must be UTF-8 text: the
// request line, and the Host value of an origin-form request.
TEST(RequestHead, FieldValuesPassAsBytesButTheRequestLineAndHostAreText) {
  for (const std::string requestLine : {"GET http://example.com/ HTTP/1.1", "GET / HTTP/1.1"}) {
    for (const std::string& value : {"caf\xe9"s, "\xff\xfe\x80"s, "\xc0\xaf"s, "na\xc3\xafve"s}) {
      const std::string line = "X-Name: " + value;
      const auto target = parseRequestHead(requestLine + "\r\nHost: example.com\r\n" + line + "\r\n\r\n");
      ASSERT_TRUE(target) << requestLine << " " << value;
      EXPECT_NE(target->initialPayload.find("\r\n" + line + "\r\n"), std::string::npos) << requestLine << " " << value;
    }
  }
  EXPECT_FALSE(parseRequestHead("GET /caf\xe9 HTTP/1.1\r\nHost: example.com\r\n\r\n"));
  EXPECT_FALSE(parseRequestHead("CONNECT caf\xe9.example:443 HTTP/1.1\r\n\r\n"));
  EXPECT_FALSE(parseRequestHead("GET / HTTP/1.1\r\nHost: caf\xe9.example\r\n\r\n"));
  // UTF-8 text in them is read as it stands.
  const auto named = parseRequestHead("GET /caf\xc3\xa9 HTTP/1.1\r\nHost: caf\xc3\xa9.example\r\n\r\n");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->host, "caf\xc3\xa9.example");
  // An absolute target's own Host line is the origin's, and passes as bytes too.
  EXPECT_TRUE(parseRequestHead("GET http://example.com/ HTTP/1.1\r\nHost: caf\xe9\r\n\r\n"));
}

TEST(RequestHead, ConnectTakesHostAndPortAndKeepsTheBytesAfterTheHead) {
  const std::string head = "CONNECT example.com:8443 HTTP/1.1\r\nHost: example.com:8443\r\n\r\n";
  const auto target = parseRequestHead(head + "\x16\x03\x01 hello"s);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->host, "example.com");
  EXPECT_EQ(target->port, 8443);
  EXPECT_TRUE(target->isConnect);
  EXPECT_TRUE(target->initialPayload.empty());
  EXPECT_EQ(target->bytesAfterHead, "\x16\x03\x01 hello"s);
  EXPECT_EQ(target->headLength, head.size());
}

TEST(RequestHead, ConnectTargetForms) {
  struct Case {
    std::string requestTarget;
    std::string host;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"[::1]:8443", "::1", 8443},
      {"example.com", "example.com", 443},
      {"example.com:abc", "example.com:abc", 443},  // not a port: the whole text is the host
      {"example.com:", "example.com:", 443},
      {"example.com:70000", "example.com:70000", 443},
      {"Example.COM:80", "Example.COM", 80},
      {"[::1]", "::1", 443},
  };
  for (const auto& c : cases) {
    const auto target = parseRequestHead("connect " + c.requestTarget + " HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(target) << c.requestTarget;
    EXPECT_EQ(target->host, c.host) << c.requestTarget;
    EXPECT_EQ(target->port, c.port) << c.requestTarget;
  }
}

TEST(RequestHead, AbsoluteTargetIsForwardedInOriginFormWithTheClientsVersionAndLinesButNotTheProxys) {
  const auto target = parseRequestHead(
      "GET http://user:pw@Example.com:8080/a%20b/?x=1#frag HTTP/1.0\r\n"
      "Host: Example.com:8080\r\n"
      "Proxy-Connection: keep-alive\r\n"
      "Connection: keep-alive, Upgrade\r\n"
      "Keep-Alive: timeout=5\r\n"
      "Proxy-Authorization: Basic c2VjcmV0\r\n"
      "Accept: */*\r\n"
      "\r\n"
      "body bytes");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->host, "Example.com");
  EXPECT_EQ(target->port, 8080);
  EXPECT_FALSE(target->isConnect);
  // An HTTP/1.0 client gets an answer it can read (never chunked), and its request needs no Host.
  // Connection management with the origin is the client's; with the proxy, and its credentials
  // for the proxy, are not the origin's business.
  EXPECT_EQ(target->initialPayload,
            "GET /a%20b/?x=1 HTTP/1.0\r\n"
            "Host: Example.com:8080\r\n"
            "Connection: keep-alive, Upgrade\r\n"
            "Keep-Alive: timeout=5\r\n"
            "Accept: */*\r\n"
            "\r\n");
  EXPECT_EQ(target->bytesAfterHead, "body bytes");
  EXPECT_EQ(target->method, "GET");
}

TEST(RequestHead, AbsoluteTargetPathAndQueryForms) {
  struct Case {
    std::string requestTarget;
    std::string originForm;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"http://example.com", "/", 80},
      {"HTTP://example.com?", "/?", 80},
      {"http://example.com:/x", "/x", 80},
      {"http://[::1]:8080/", "/", 8080},
      {"http://example.com/a/?", "/a/?", 80},
      {"http://example.com/#top", "/", 80},
  };
  for (const auto& c : cases) {
    const auto target = parseRequestHead("get " + c.requestTarget + " HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(target) << c.requestTarget;
    EXPECT_EQ(target->initialPayload, "GET " + c.originForm + " HTTP/1.1\r\n\r\n") << c.requestTarget;
    EXPECT_EQ(target->port, c.port) << c.requestTarget;
  }
  EXPECT_EQ(parseRequestHead("GET http://[::1]:8080/ HTTP/1.1\r\n\r\n")->host, "::1");
}

TEST(RequestHead, OriginFormTakesTheFirstHostLineAndKeepsTheClientsLinesButNotTheProxys) {
  const auto target = parseRequestHead(
      "POST /upload?x HTTP/1.1\r\n"
      "hOsT:  example.com:8080 \r\n"
      "Host: other.example\r\n"
      "Connection: keep-alive\r\n"
      "  folded-continuation\r\n"
      "Proxy-Authorization: Basic\r\n"
      "\tc2VjcmV0\r\n"
      "proxy-connection: keep-alive\r\n"
      "Content-Length: 4\r\n"
      "\r\n"
      "data");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->host, "example.com");
  EXPECT_EQ(target->port, 8080);
  EXPECT_EQ(target->initialPayload,
            "POST /upload?x HTTP/1.1\r\n"
            "hOsT:  example.com:8080 \r\n"
            "Host: other.example\r\n"
            "Connection: keep-alive\r\n"
            "  folded-continuation\r\n"
            "Content-Length: 4\r\n"
            "\r\n");
  EXPECT_EQ(target->bytesAfterHead, "data");
  EXPECT_EQ(target->requestBody, HTTPBodyBoundary::ofLength(4));
}

TEST(RequestHead, HeadsWithoutAUsableTarget) {
  const std::string cases[] = {
      "\r\n\r\n",
      "GARBAGE\r\n\r\n",
      "GET / HTTP/1.1\r\nAccept: */*\r\n\r\n",    // no Host
      "GET / HTTP/1.1\r\nHost: \r\n\r\n",          // empty Host
      "CONNECT  \r\n\r\n",                          // no target
      "GET http:/// HTTP/1.1\r\n\r\n",              // no host
      "GET http://:80/ HTTP/1.1\r\n\r\n",
      "GET http://example.com:70000/ HTTP/1.1\r\n\r\n",  // port out of range
      "GET http://example.com:0/ HTTP/1.1\r\n\r\n",
      "GET http://example.com:99999999999999999999/ HTTP/1.1\r\n\r\n",
      "GET http://example.com:8x/ HTTP/1.1\r\n\r\n",
      "GET http://exa<mple.com/ HTTP/1.1\r\n\r\n",
      "GET http://example.com/%zz HTTP/1.1\r\n\r\n",
      "GET http://[::1/ HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\xff\r\n\r\n",      // invalid UTF-8
      "GET / HTTP/1.1\r\nHost: \xc0\xaf\r\n\r\n",   // overlong encoding
      "GET http://example.com/\r\n\r\n",              // an absolute target needs a version to keep
      "GET http://example.com/ HTTP/1.1x\r\n\r\n",
      "GET http://example.com/ HTTP/one\r\n\r\n",
      // Neither http:// nor a target of the origin's own: forwarding it as a path of the Host
      // line's origin would send in clear text what the client meant for elsewhere.
      "GET https://bank.example/login HTTP/1.1\r\nHost: bank.example\r\n\r\n",
      "GET HTTPS://bank.example/ HTTP/1.1\r\nHost: bank.example\r\n\r\n",
      "GET ws://chat.example/ HTTP/1.1\r\nHost: chat.example\r\n\r\n",
      "GET ftp://files.example/a HTTP/1.1\r\nHost: files.example\r\n\r\n",
      "GET bank.example/login HTTP/1.1\r\nHost: bank.example\r\n\r\n",
      "GET * HTTP/1.1\r\nHost: example.com\r\n\r\n",
  };
  for (const auto& head : cases) EXPECT_FALSE(parseRequestHead(head)) << head;
  // "*" names the server itself, for OPTIONS only.
  const auto options = parseRequestHead("options * HTTP/1.1\r\nHost: example.com\r\n\r\n");
  ASSERT_TRUE(options);
  EXPECT_EQ(options->initialPayload, "options * HTTP/1.1\r\nHost: example.com\r\n\r\n");
}

TEST(RequestHead, ARequestWithAnUpgradeLineAsksToUpgrade) {
  const struct {
    std::string lines;
    bool asks;
  } cases[] = {
      {"Upgrade: websocket\r\nConnection: Upgrade\r\n", true},
      {"connection: upgrade\r\nupgrade:\th2c\r\n", true},
      {"Connection: Upgrade\r\n", false},
      {"Upgrade: \r\n", false},
      {"X-Upgrade: websocket\r\n", false},
  };
  for (const auto& c : cases) {
    for (const std::string requestLine : {"GET http://example.com/ws HTTP/1.1", "GET /ws HTTP/1.1"}) {
      const auto target = parseRequestHead(requestLine + "\r\nHost: example.com\r\n" + c.lines + "\r\n");
      ASSERT_TRUE(target) << c.lines;
      EXPECT_EQ(target->asksToUpgrade, c.asks) << requestLine << " " << c.lines;
    }
  }
}

// Only LF (with or without a CR before it) ends a line. Anything else a program might take for a
// line end, or any other control character, is refused rather than forwarded as the proxy read it;
// Unicode's own line ends are text inside a field to HTTP.
TEST(RequestHead, LinesEndOnlyAtLF) {
  const std::string forms[] = {
      "\xE2\x80\xA8",  // U+2028
      "\xE2\x80\xA9",  // U+2029
      "\xC2\x85",      // U+0085
  };
  for (const auto& lineEnd : forms) {
    const auto target = parseRequestHead("GET http://example.com/ HTTP/1.1\r\nX-Name: a" + lineEnd +
                                         "Cookie: injected=1\r\nHost: example.com\r\n\r\n");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->initialPayload,
              "GET / HTTP/1.1\r\nX-Name: a" + lineEnd + "Cookie: injected=1\r\nHost: example.com\r\n\r\n");
  }
  // Nor does U+2028 end the request line: without a Host line of its own the head names nothing.
  EXPECT_FALSE(parseRequestHead("GET / HTTP/1.1\xE2\x80\xA8Host: example.com\r\n\r\n"));

  const std::string refused[] = {"\v", "\f", "\r", "\r\r\n", "\0"s, "\x01", "\x1b", "\x7f"};
  for (const auto& character : refused) {
    EXPECT_FALSE(parseRequestHead("GET http://example.com/ HTTP/1.1\r\nX-Name: a" + character +
                                  "Cookie: injected=1\r\n\r\n"))
        << static_cast<int>(character[0]);
    EXPECT_FALSE(parseRequestHead("GET /a" + character + "b HTTP/1.1\r\nHost: example.com\r\n\r\n"))
        << static_cast<int>(character[0]);
  }
  // A bare LF inside what the client meant for one field ends that line: the origin gets the two
  // lines the proxy read, each ended with CR LF.
  const auto split = parseRequestHead("GET http://example.com/ HTTP/1.1\r\nX-Name: a\nCookie: injected=1\r\n\r\n");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->initialPayload, "GET / HTTP/1.1\r\nX-Name: a\r\nCookie: injected=1\r\n\r\n");
  // A tab is white space inside a field.
  EXPECT_TRUE(parseRequestHead("GET / HTTP/1.1\r\nHost:\texample.com\r\nX-Name: a\tb\r\n\r\n"));
}

// A header line every program reads alike is a token right before its colon, or the folded
// continuation of the field before it. Any other line some origin reads as a field the proxy never
// saw (a framing field above all), so the whole head is refused, whatever its target.
TEST(RequestHead, HeaderLinesThatAreNoFieldLinesAreRefused) {
  // White space before the first field: a continuation of nothing. (After a field it continues
  // that field, as below.)
  const std::string refusedFirst[] = {" Transfer-Encoding: chunked", "\tX-Trial: value", " Content-Length: 5"};
  const std::string refused[] = {
      "X-Trial : value",  // white space between name and colon
      "X-Trial\t: value",
      "Transfer-Encoding : chunked",
      "X Trial: value",  // names are tokens
      "X-Tri@l: value",
      "X-Tri\xC3\xA4l: value",
      "(X-Trial): value",
      ": value",  // no name
      "X-Trial value",  // no colon
  };
  const std::string accepted[] = {
      "X-Trial: a value  with\tblanks inside",
      "X-Trial:\tvalue",
      "X-Trial:value",
      "X-Trial: value \t",
      "X-Trial:",
      "X-Trial: a:b : c",
      "!#$%&'*+-.^_`|~09azAZ: every token character",
      "X-Trial: first\r\n  folded on",  // obsolete folding after a field stays the origin's to read
  };
  const std::string requestLines[] = {"GET http://example.com/ HTTP/1.1", "GET / HTTP/1.1",
                                      "CONNECT example.com:443 HTTP/1.1"};
  for (const auto& requestLine : requestLines) {
    for (const auto& line : refusedFirst) {
      EXPECT_FALSE(parseRequestHead(requestLine + "\r\n" + line + "\r\nHost: example.com\r\n\r\n"))
          << requestLine << " / " << line;
    }
    for (const auto& line : refused) {
      EXPECT_FALSE(parseRequestHead(requestLine + "\r\n" + line + "\r\nHost: example.com\r\n\r\n"))
          << requestLine << " / " << line;
      EXPECT_FALSE(parseRequestHead(requestLine + "\r\nHost: example.com\r\n" + line + "\r\nAccept: */*\r\n\r\n"))
          << requestLine << " / " << line;
    }
    for (const auto& line : accepted) {
      const std::string head = requestLine + "\r\n" + line + "\r\nHost: example.com\r\n\r\n";
      const auto target = parseRequestHead(head);
      ASSERT_TRUE(target) << requestLine << " / " << line;
      EXPECT_EQ(target->host, "example.com");
      if (!target->isConnect) {
        EXPECT_NE(target->initialPayload.find("\r\n" + line + "\r\nHost: example.com\r\n\r\n"), std::string::npos)
            << "forwarded as written: " << line;
      }
    }
  }
}

// The resolver reads a host only up to a NUL, while the record and the capture rules would see all
// of it: a host with a control character or white space inside is no host.
TEST(RequestHead, HostsWithControlCharactersOrBlanksNameNoTarget) {
  const std::string hosts[] = {"127.0.0.1\0.bank.example.com"s, "a\tb.example.com", "a\x7f.example"};
  for (const auto& host : hosts) {
    EXPECT_FALSE(parseRequestHead("CONNECT " + host + ":443 HTTP/1.1\r\n\r\n")) << host;
    EXPECT_FALSE(parseRequestHead("GET http://" + host + "/ HTTP/1.1\r\n\r\n")) << host;
    EXPECT_FALSE(parseRequestHead("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n")) << host;
    EXPECT_FALSE(parseHostPort(host + ":443", 443)) << host;
  }
  EXPECT_FALSE(parseRequestHead("GET / HTTP/1.1\r\nHost: a b.example.com\r\n\r\n"));
}

// Where a request's body ends is where the next request begins: a head whose framing two
// programs could read differently is refused.
TEST(RequestHead, BodyFraming) {
  struct Case {
    std::string fields;
    std::optional<HTTPBodyBoundary> body;
  };
  const Case cases[] = {
      {"", HTTPBodyBoundary::none()},
      {"Content-Length: 12\r\n", HTTPBodyBoundary::ofLength(12)},
      {"content-length:  7 , 7\r\n", HTTPBodyBoundary::ofLength(7)},
      {"Transfer-Encoding: gzip, Chunked\r\n", HTTPBodyBoundary::chunkedBody()},
      {"Content-Length: 5\r\nContent-Length: 6\r\n", std::nullopt},
      {"Content-Length: 5, 6\r\n", std::nullopt},
      {"Content-Length: -1\r\n", std::nullopt},
      {"Content-Length: 0x10\r\n", std::nullopt},
      {"Content-Length:\r\n", std::nullopt},
      {"Content-Length: 99999999999999999999\r\n", std::nullopt},
      {"Content-Length : 5\r\n", std::nullopt},
      {"Content-Length: 5\r\n 6\r\n", std::nullopt},
      {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", std::nullopt},
      {"Transfer-Encoding: chunked, gzip\r\n", std::nullopt},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", std::nullopt},
      {"Transfer-Encoding: identity\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    for (const std::string requestLine : {"POST http://example.com/ HTTP/1.1", "POST / HTTP/1.1"}) {
      const auto target = parseRequestHead(requestLine + "\r\nHost: example.com\r\n" + c.fields + "\r\n");
      EXPECT_EQ(target.has_value(), c.body.has_value()) << requestLine << " " << c.fields;
      if (target && c.body) {
        EXPECT_EQ(target->requestBody, *c.body) << requestLine << " " << c.fields;
      }
    }
  }
  // HTTP/1.0 knows no transfer codings.
  EXPECT_FALSE(parseRequestHead("POST http://example.com/ HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n"));
}

TEST(HostPort, Forms) {
  struct Case {
    std::string text;
    std::optional<std::pair<std::string, std::uint16_t>> expected;
  };
  const Case cases[] = {
      {"example.com", std::pair{"example.com"s, 80}},
      {" example.com:8080\t", std::pair{"example.com"s, 8080}},
      {"example.com:0", std::nullopt},    // nothing listens on port 0
      {"[2001:db8::1]:0", std::nullopt},
      {"example.com:65535", std::pair{"example.com"s, 65535}},
      {"example.com:65536", std::pair{"example.com:65536"s, 80}},
      {"[2001:db8::1]:81", std::pair{"2001:db8::1"s, 81}},
      {"[2001:db8::1]x", std::pair{"2001:db8::1"s, 80}},
      {"[]", std::pair{""s, 80}},
      {"::1", std::nullopt},  // an IPv6 address names its port only in brackets
      {"2001:db8::1:443", std::nullopt},
      {"a:b:80", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseHostPort(c.text, 80), c.expected) << c.text;
}

TEST(LoopCheck, OwnAddressesAtTheOwnPortOnly) {
  EXPECT_TRUE(isProxyLoopTarget("127.0.0.1", 8899, 8899));
  EXPECT_TRUE(isProxyLoopTarget("LOCALHOST", 8899, 8899));
  EXPECT_TRUE(isProxyLoopTarget("::1", 8899, 8899));
  EXPECT_FALSE(isProxyLoopTarget("localhost", 8898, 8899));
  EXPECT_FALSE(isProxyLoopTarget("example.com", 8899, 8899));
}

TEST(ErrorResponse, IsACompleteMessageThatClosesTheConnection) {
  EXPECT_EQ(makeErrorResponse(403, "Proxy loop detected"),
            "HTTP/1.1 403 Proxy loop detected\r\nContent-Type: text/plain\r\nContent-Length: 23\r\n"
            "Connection: close\r\n\r\n403 Proxy loop detected");
}

}  // namespace
}  // namespace nimbra
