#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "records/CaptureEventDecoder.h"

namespace nimbra {
namespace {

struct DecodingCase {
  const char* name;
  std::string line;
  // Empty when the line must be dropped; otherwise checks the decoded event.
  std::function<void(const CaptureEvent&)> check;
};

std::string withKey(const std::string& keyAndValue) { return "{\"connectionID\":\"A\"," + keyAndValue + "}"; }

const std::function<void(const CaptureEvent&)> drops;

TEST(CaptureEventDecoding, DecodesStrictlyByTheTypeOfEachKey) {
  const std::vector<DecodingCase> cases = {
      {"empty object has every field absent", "{}", [](const CaptureEvent& e) { EXPECT_EQ(e, CaptureEvent{}); }},
      {"full event record",
       R"({"timestamp":1700000000.125,"connectionID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","remoteHost":"Example.COM","remotePort":443,"protocol":"TCP","direction":"outbound","captureType":"https-plaintext","decrypted":true,"length":70000,"capturedLength":65536,"truncated":true,"payloadRedacted":false,"metadataOnly":false,"captureAction":"full","payloadBase64":"R0VUIC8gSFRUUC8xLjENCg=="})",
       [](const CaptureEvent& e) {
         EXPECT_EQ(e.timestamp, 1700000000.125);
         EXPECT_EQ(e.connectionID, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
         EXPECT_EQ(e.remoteHost, "Example.COM");
         EXPECT_EQ(e.remotePort, 443);
         EXPECT_EQ(e.transportProtocol, "TCP");
         EXPECT_EQ(e.direction, "outbound");
         EXPECT_EQ(e.captureType, "https-plaintext");
         EXPECT_EQ(e.decrypted, true);
         EXPECT_EQ(e.length, 70000);
         EXPECT_EQ(e.capturedLength, 65536);
         EXPECT_EQ(e.truncated, true);
         EXPECT_EQ(e.payloadRedacted, false);
         EXPECT_EQ(e.metadataOnly, false);
         EXPECT_EQ(e.captureAction, "full");
         EXPECT_EQ(e.payloadBase64, "R0VUIC8gSFRUUC8xLjENCg==");
         EXPECT_FALSE(e.jsonlBytes || e.pcapBytes || e.droppedEvents);
       }},
      {"line exactly as the capture writer writes it",
       "{\"timestamp\":1700000000.0,\"connectionID\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\","
       "\"remoteHost\":\"例子.测试\",\"remotePort\":80,\"protocol\":\"TCP\",\"direction\":\"inbound\","
       "\"captureType\":\"transport-metadata\",\"decrypted\":false,\"length\":5,\"capturedLength\":0,"
       "\"truncated\":false,\"payloadRedacted\":false,\"metadataOnly\":true,\"captureAction\":\"metadata\"}",
       [](const CaptureEvent& e) {
         EXPECT_EQ(e.remoteHost, "例子.测试");
         EXPECT_EQ(e.metadataOnly, true);
         EXPECT_EQ(e.capturedLength, 0);
         EXPECT_FALSE(e.payloadBase64);
       }},
      {"escaped solidus in Base64 is unescaped", withKey(R"("payloadBase64":"ab\/+")"),
       [](const CaptureEvent& e) { EXPECT_EQ(e.payloadBase64, "ab/+"); }},
      {"UTF-8 host and escaped key", R"({"remoteHost":"bücher.example","remote\u0050ort":8080})",
       [](const CaptureEvent& e) {
         EXPECT_EQ(e.remoteHost, "bücher.example");
         EXPECT_EQ(e.remotePort, 8080);
       }},
      {"summary record keeps its three counts and ignores limit and address",
       R"({"timestamp":1700000000.5,"captureType":"capture-summary","jsonlBytes":18446744073709551615,"jsonlLimitBytes":0,"droppedEvents":0,"proxyAddress":"127.0.0.1:8899"})",
       [](const CaptureEvent& e) {
         EXPECT_TRUE(e.isSummaryRecord());
         EXPECT_EQ(e.jsonlBytes, std::numeric_limits<std::uint64_t>::max());
         EXPECT_EQ(e.droppedEvents, 0u);
         EXPECT_EQ(e.timestamp, 1700000000.5);
         EXPECT_FALSE(e.pcapBytes);
       }},
      {"summary record with pcapBytes",
       R"({"captureType":"capture-summary","jsonlBytes":10,"droppedEvents":2,"pcapBytes":9007199254740993})",
       [](const CaptureEvent& e) { EXPECT_EQ(e.pcapBytes, 9007199254740993u); }},
      {"64-bit integers stay exact", withKey(R"("length":9223372036854775807,"capturedLength":-9223372036854775808)"),
       [](const CaptureEvent& e) {
         EXPECT_EQ(e.length, std::numeric_limits<std::int64_t>::max());
         EXPECT_EQ(e.capturedLength, std::numeric_limits<std::int64_t>::min());
       }},
      {"negative length is allowed", withKey(R"("length":-1)"), [](const CaptureEvent& e) { EXPECT_EQ(e.length, -1); }},
      {"integer timestamp", withKey(R"("timestamp":1700000000)"),
       [](const CaptureEvent& e) { EXPECT_EQ(e.timestamp, 1700000000.0); }},
      {"null counts as absent", withKey(R"("remotePort":null,"decrypted":null,"payloadBase64":null)"),
       [](const CaptureEvent& e) {
         EXPECT_EQ(e.connectionID, "A");
         EXPECT_FALSE(e.remotePort || e.decrypted || e.payloadBase64);
       }},
      {"extra keys of any shape are ignored",
       withKey(R"("remotePort":1,"extra":{"a":[1,2.5,"x",null,true]},"transportProtocol":"UDP")"),
       [](const CaptureEvent& e) {
         EXPECT_EQ(e.remotePort, 1);
         EXPECT_FALSE(e.transportProtocol);
       }},
      {"empty texts are accepted", withKey(R"("remoteHost":"","direction":"")"),
       [](const CaptureEvent& e) { EXPECT_EQ(e.remoteHost, ""); }},
      {"port as digits in a string", withKey(R"("remotePort":"443")"), drops},
      {"decrypted as a number", withKey(R"("decrypted":1)"), drops},
      {"text field holding a number", withKey(R"("direction":1)"), drops},
      {"timestamp as a string", withKey(R"("timestamp":"1700000000")"), drops},
      {"integer field with a fraction", withKey(R"("length":10.5)"), drops},
      {"integer field with an exponent", withKey(R"("length":1e3)"), drops},
      {"signed field beyond 64 bits", withKey(R"("length":9223372036854775808)"), drops},
      {"unsigned field negative", R"({"captureType":"capture-summary","jsonlBytes":-1})", drops},
      {"unsigned field beyond 64 bits", R"({"captureType":"capture-summary","droppedEvents":18446744073709551616})", drops},
      {"Boolean field holding a string", withKey(R"("truncated":"true")"), drops},
      {"known key holding an array", withKey(R"("remoteHost":["a"])"), drops},
      {"known key holding an object", withKey(R"("captureType":{})"), drops},
      {"array line", "[1,2]", drops},
      {"string line", "\"text\"", drops},
      {"not JSON", "GET / HTTP/1.1", drops},
      {"unfinished object", R"({"connectionID":"A","remotePort":44)", drops},
      {"two objects on one line", R"({"connectionID":"A"}{"connectionID":"B"})", drops},
      {"stray closing brace", R"({"connectionID":"A"}})", drops},
      {"malformed ignored value", withKey(R"("extra":tru)"), drops},
      {"trailing comma", R"({"connectionID":"A",})", drops},
      {"invalid UTF-8", std::string("{\"remoteHost\":\"\xff\xfe\"}"), drops},
      {"joined remains of an earlier run",
       R"({"timestamp":1.5,"connectionID":"A","remo{"timestamp":2.5,"connectionID":"B"})", drops},
  };
  CaptureEventDecoder decoder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto event = decoder.decode(c.line);
    if (!c.check) {
      EXPECT_FALSE(event.has_value());
      continue;
    }
    ASSERT_TRUE(event.has_value());
    c.check(*event);
  }
}

TEST(CaptureEventDecoding, RepeatedKeyKeepsTheLastValue) {
  CaptureEventDecoder decoder;
  auto event = decoder.decode(R"({"remotePort":1,"remotePort":2,"remoteHost":"a","remoteHost":null})");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->remotePort, 2);
  EXPECT_FALSE(event->remoteHost);
}

TEST(CaptureEventDecoding, CodingKeysNameTheJsonKeys) {
  EXPECT_EQ(to_string(CaptureEvent::CodingKey::transportProtocol), "protocol");
  EXPECT_EQ(captureEventCodingKeyFromString("protocol"), CaptureEvent::CodingKey::transportProtocol);
  EXPECT_EQ(captureEventCodingKeyFromString("droppedEvents"), CaptureEvent::CodingKey::droppedEvents);
  EXPECT_FALSE(captureEventCodingKeyFromString("transportProtocol"));
  EXPECT_FALSE(captureEventCodingKeyFromString("jsonlLimitBytes"));
}

}  // namespace
}  // namespace nimbra
