#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "localization/Localization.h"
#include "platform/Base64.h"
#include "records/CaptureProtocolDistribution.h"
#include "records/CaptureSession.h"

namespace nimbra {
namespace {

CaptureEvent event(std::string direction = "outbound") {
  CaptureEvent e;
  e.connectionID = "C1";
  e.timestamp = 1000.5;
  e.direction = std::move(direction);
  return e;
}

Bytes bytesOf(std::size_t count, std::uint8_t fill = 'x') { return Bytes(count, fill); }

TEST(CaptureSession, FirstEventGivesDefaultsAndIsFoldedLikeAnyOther) {
  CaptureEvent first;
  first.payloadBase64 = base64Encode(std::string_view("hello"));
  const auto before = currentDate();
  auto session = CaptureSession::initFromEvent(first);
  EXPECT_EQ(session.id.size(), 36u);  // a fresh UUID text
  EXPECT_EQ(session.host, "unknown");
  EXPECT_EQ(session.port, 0);
  EXPECT_EQ(session.transportProtocol, "UNKNOWN");
  EXPECT_EQ(session.captureType, "transport");
  EXPECT_EQ(session.captureAction, "full");
  EXPECT_GE(session.firstActivity, before);
  EXPECT_EQ(session.eventCount, 1);
  EXPECT_EQ(session.downloadBytes, 5);  // no direction counts as inbound; no length uses the payload
  EXPECT_EQ(session.transportResponseData.view(), "hello");

  auto second = event();
  second.remoteHost = "api.example";
  second.transportProtocol = "tcp";
  second.remotePort = 8443;
  second.timestamp = 10.0;  // earlier than now: lastActivity is assigned, not maximised
  session.applyEvent(second);
  EXPECT_EQ(session.host, "api.example");
  EXPECT_EQ(session.transportProtocol, "TCP");
  EXPECT_EQ(session.port, 8443);
  EXPECT_EQ(timeIntervalSince1970(session.lastActivity), 10.0);
  EXPECT_LT(session.lastActivity, session.firstActivity);

  auto unknownHost = event();
  unknownHost.remoteHost = "unknown";
  session.applyEvent(unknownHost);
  EXPECT_EQ(session.host, "api.example");
}

TEST(CaptureSession, MetadataOnlyHoldsOnlyWhileEveryEventIsMetadataOnly) {
  auto e = event();
  e.metadataOnly = true;
  auto session = CaptureSession::initFromEvent(e);
  EXPECT_TRUE(session.isMetadataOnly);
  e.metadataOnly = false;
  session.applyEvent(e);
  e.metadataOnly = true;
  session.applyEvent(e);
  EXPECT_FALSE(session.isMetadataOnly);
}

TEST(CaptureSession, StreamsAreCappedWhileCountersCountEverything) {
  auto plaintext = event();
  plaintext.decrypted = true;
  plaintext.captureType = "https-plaintext";
  const auto big = bytesOf(3 * 1024 * 1024);
  auto session = CaptureSession::initFromEvent(plaintext, std::span<const std::uint8_t>(big));
  EXPECT_EQ(session.plaintextRequestData.size(), CaptureSession::kPlaintextStreamLimitBytes);
  EXPECT_TRUE(session.truncated);
  EXPECT_TRUE(session.plaintextPreviewTruncated);
  EXPECT_FALSE(session.transportPreviewTruncated);
  EXPECT_TRUE(session.hasPlaintextStream);
  EXPECT_EQ(session.uploadBytes, static_cast<std::int64_t>(big.size()));

  // A full stream keeps refusing non-empty payloads; an empty payload changes nothing.
  session.truncated = session.plaintextPreviewTruncated = false;
  const auto small = bytesOf(10);
  session.applyEvent(plaintext, std::span<const std::uint8_t>(small));
  EXPECT_TRUE(session.truncated && session.plaintextPreviewTruncated);
  session.truncated = session.plaintextPreviewTruncated = false;
  session.applyEvent(plaintext, std::span<const std::uint8_t>());
  EXPECT_FALSE(session.truncated || session.plaintextPreviewTruncated);

  // Decrypted bytes under another capture type go to the transport side; length wins over size.
  auto transport = event("inbound");
  transport.decrypted = true;
  transport.captureType = "transport";
  transport.length = 500;
  session.applyEvent(transport, std::span<const std::uint8_t>());
  EXPECT_EQ(session.downloadBytes, 500);
  EXPECT_TRUE(session.transportResponseData.empty());

  const auto chunk = bytesOf(200'000);
  session.applyEvent(transport, std::span<const std::uint8_t>(chunk));
  session.applyEvent(transport, std::span<const std::uint8_t>(chunk));
  EXPECT_EQ(session.transportResponseData.size(), CaptureSession::kTransportStreamLimitBytes);
  EXPECT_TRUE(session.transportPreviewTruncated);
  EXPECT_EQ(session.retainedPayloadBytes(),
            static_cast<std::int64_t>(CaptureSession::kPlaintextStreamLimitBytes + CaptureSession::kTransportStreamLimitBytes));
}

TEST(CaptureSession, DirectionOtherThanOutboundFillsTheResponseSide) {
  for (const auto* direction : {"inbound", "sideways", ""}) {
    auto e = event(direction);
    e.payloadBase64 = base64Encode(std::string_view("abc"));
    auto session = CaptureSession::initFromEvent(e);
    EXPECT_EQ(session.downloadBytes, 3) << direction;
    EXPECT_EQ(session.transportResponseData.view(), "abc") << direction;
  }
  auto invalidBase64 = event();
  invalidBase64.payloadBase64 = "not base64!";
  invalidBase64.length = 7;
  auto session = CaptureSession::initFromEvent(invalidBase64);
  EXPECT_TRUE(session.transportRequestData.empty());
  EXPECT_EQ(session.uploadBytes, 7);
}

TEST(CaptureSession, AppendCappedPayloadReportsLeftOutBytes) {
  SharedBytes stream;
  const auto six = bytesOf(6);
  EXPECT_FALSE(CaptureSession::appendCappedPayload(std::span(six), stream, 10));
  EXPECT_TRUE(CaptureSession::appendCappedPayload(std::span(six), stream, 10));
  EXPECT_EQ(stream.size(), 10u);
  EXPECT_FALSE(CaptureSession::appendCappedPayload({}, stream, 10));
  EXPECT_TRUE(CaptureSession::appendCappedPayload(std::span(six).first(1), stream, 10));
  EXPECT_EQ(stream.size(), 10u);
}

TEST(CaptureSession, CopiesShareStreamsAndNeverSeeLaterBytes) {
  auto e = event();
  e.payloadBase64 = base64Encode(std::string_view("first "));
  auto session = CaptureSession::initFromEvent(e);
  const CaptureSession snapshot = session;
  EXPECT_EQ(snapshot.transportRequestData.data(), session.transportRequestData.data());
  std::thread reader([&] {
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(snapshot.transportRequestData.view(), "first ");
  });
  e.payloadBase64 = base64Encode(std::string_view("second"));
  for (int i = 0; i < 100; ++i) session.applyEvent(e);
  reader.join();
  EXPECT_EQ(snapshot.transportRequestData.view(), "first ");
  EXPECT_EQ(session.transportRequestData.view().substr(0, 12), "first second");
  EXPECT_NE(snapshot, session);

  // A copy that appends on its own never disturbs the original's bytes.
  CaptureSession fork = snapshot;
  e.payloadBase64 = base64Encode(std::string_view("fork"));
  fork.applyEvent(e);
  EXPECT_EQ(fork.transportRequestData.view(), "first fork");
  EXPECT_EQ(session.transportRequestData.view().substr(0, 12), "first second");
}

TEST(CaptureSession, EqualityAndHashTakeEveryField) {
  auto a = CaptureSession::initFromEvent(event());
  auto b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<CaptureSession>{}(a), std::hash<CaptureSession>{}(b));
  b.plaintextPreviewTruncated = true;
  EXPECT_NE(a, b);
  b = a;
  const auto x = bytesOf(1, 'x'), y = bytesOf(1, 'y');
  a.transportRequestData.append(x);
  b.transportRequestData.append(y);
  EXPECT_NE(a, b);
}

TEST(CaptureSession, DisplayAddressBracketsIPv6AndOmitsPortZero) {
  auto session = CaptureSession::initFromEvent(event());
  session.host = "::1";
  session.port = 443;
  EXPECT_EQ(session.displayAddress(), "[::1]:443");
  session.host = "example.com";
  session.port = 0;
  EXPECT_EQ(session.displayAddress(), "example.com");
  session.port = 8080;
  EXPECT_EQ(session.displayAddress(), "example.com:8080");
}

TEST(CaptureSession, HttpUnavailableTextsFollowTheFirstMatchingReason) {
  struct Case {
    const char* protocol;
    std::int64_t port;
    const char* captureType;
    bool redacted, metadataOnly, decrypted;
    const char* title;
  };
  const Case cases[] = {
      {"UDP", 443, "transport", true, true, true, "QUIC / HTTP3 暂不能解析"},
      {"TCP", 80, "quic-encrypted", false, false, false, "QUIC / HTTP3 暂不能解析"},
      {"ICMPV6", 0, "transport", true, false, false, "ICMP 没有 HTTP 报文"},
      {"TCP", 443, "https-plaintext", true, true, true, "HTTPS 明文已隐藏"},
      {"TCP", 443, "transport-metadata", false, true, true, "当前仅记录元数据"},
      {"TCP", 443, "https-plaintext", false, false, true, "尚未组成完整 HTTP 报文"},
      {"TCP", 443, "transport", false, false, false, "当前连接仍是加密 TLS"},
      {"TCP", 80, "http", false, false, false, "没有识别到 HTTP 报文"},
      {"UDP", 53, "transport", false, false, false, "没有识别到 HTTP 报文"},
  };
  for (const auto& c : cases) {
    auto session = CaptureSession::initFromEvent(event());
    session.transportProtocol = c.protocol;
    session.port = c.port;
    session.captureType = c.captureType;
    session.hasRedactedPlaintext = c.redacted;
    session.isMetadataOnly = c.metadataOnly;
    session.decrypted = c.decrypted;
    EXPECT_EQ(session.httpUnavailableTitle(), c.title) << c.protocol << " " << c.port << " " << c.captureType;
    EXPECT_FALSE(session.httpUnavailableMessage().empty());
  }
  auto tls = CaptureSession::initFromEvent(event());
  tls.transportProtocol = "TCP";
  tls.port = 443;
  EXPECT_EQ(localizedString(tls.httpUnavailableTitle(), "en"), "This connection is still encrypted TLS");
}

TEST(CaptureSession, HttpStreamsPreferPlaintextAndKeyOnTheirSizes) {
  auto plaintext = event();
  plaintext.connectionID = "A1";
  plaintext.decrypted = true;
  plaintext.captureType = "https-plaintext";
  const auto request = bytesOf(120), response = bytesOf(3400);
  auto session = CaptureSession::initFromEvent(plaintext, std::span<const std::uint8_t>(request));
  plaintext.direction = "inbound";
  session.applyEvent(plaintext, std::span<const std::uint8_t>(response));
  EXPECT_EQ(session.httpTransactionCacheKey(), "A1|plaintext|120|3400|complete");
  EXPECT_TRUE(session.httpStreams().plaintext);

  auto transport = CaptureSession::initFromEvent(event());
  transport.transportPreviewTruncated = true;
  EXPECT_EQ(transport.httpTransactionCacheKey(), "C1|transport|0|0|truncated");
}

TEST(CaptureSession, ProtocolClassFirstMatchWins) {
  auto session = CaptureSession::initFromEvent(event());
  auto classOf = [&](const char* protocol, std::int64_t port, const char* captureType) {
    session.transportProtocol = protocol;
    session.port = port;
    session.captureType = captureType;
    return classifyCaptureProtocol(session);
  };
  EXPECT_EQ(classOf("TCP", 443, "quic-encrypted"), CaptureProtocolClass::quic);
  EXPECT_EQ(classOf("UDP", 443, "transport"), CaptureProtocolClass::quic);
  EXPECT_EQ(classOf("ICMPV6", 0, "transport"), CaptureProtocolClass::icmp);
  EXPECT_EQ(classOf("UDP", 53, "transport"), CaptureProtocolClass::udp);
  EXPECT_EQ(classOf("TCP", 443, "transport"), CaptureProtocolClass::tcp);
  EXPECT_EQ(classOf("SCTP", 1, "transport"), std::nullopt);

  CaptureProtocolDistribution distribution;
  distribution.adjust(CaptureProtocolClass::udp, -1);
  EXPECT_TRUE(distribution.isEmpty());
  distribution.adjust(std::nullopt, 5);
  EXPECT_TRUE(distribution.isEmpty());
}

TEST(SharedBytes, DataPrefixTakesAtMostTheGivenLength) {
  const Bytes bytes = {1, 2, 3};
  EXPECT_EQ(dataPrefix(std::span(bytes), 2), (Bytes{1, 2}));
  EXPECT_EQ(dataPrefix(std::span(bytes), 10), bytes);
  EXPECT_TRUE(dataPrefix(std::span(bytes), 0).empty());
  SharedBytes shared{std::span<const std::uint8_t>(bytes)};
  auto prefix = dataPrefix(shared, 2);
  EXPECT_EQ(prefix.size(), 2u);
  prefix.append(std::span(bytes).first(1));
  EXPECT_EQ(prefix.toBytes(), (Bytes{1, 2, 1}));
  EXPECT_EQ(shared.toBytes(), bytes);
}

}  // namespace
}  // namespace nimbra

namespace nimbra {
namespace {

TEST(CaptureSession, PayloadOfAFullCutStreamChangesNothingAndMayBeSkipped) {
  auto e = event("inbound");
  e.length = 100'000;
  const auto chunk = bytesOf(100'000);
  auto session = CaptureSession::initFromEvent(e, std::span<const std::uint8_t>(chunk));
  EXPECT_FALSE(session.ignoresPayloadOf(e));  // room left
  session.applyEvent(e, std::span<const std::uint8_t>(chunk));
  EXPECT_FALSE(session.ignoresPayloadOf(e));  // full exactly at the cap, nothing cut yet
  session.applyEvent(e, std::span<const std::uint8_t>(chunk));
  ASSERT_TRUE(session.ignoresPayloadOf(e));

  auto withPayload = session, skipped = session;
  withPayload.applyEvent(e, std::span<const std::uint8_t>(chunk));
  skipped.applyEvent(e, std::span<const std::uint8_t>());
  EXPECT_EQ(withPayload, skipped);

  auto noLength = e;
  noLength.length.reset();  // the byte count would come from the payload
  EXPECT_FALSE(session.ignoresPayloadOf(noLength));
  auto otherSide = e;
  otherSide.direction = "outbound";
  EXPECT_FALSE(session.ignoresPayloadOf(otherSide));
  auto plaintext = e;
  plaintext.decrypted = true;
  plaintext.captureType = "https-plaintext";
  EXPECT_FALSE(session.ignoresPayloadOf(plaintext));
}

}  // namespace
}  // namespace nimbra
