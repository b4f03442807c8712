#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CaptureDecision.h"
#include "engine/CaptureEventBuilder.h"
#include "engine/CaptureLine.h"
#include "engine/LocalCaptureWriter.h"
#include "platform/Base64.h"
#include "tests/support/CaptureFileLines.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra {
namespace {

using nlohmann::json;

constexpr const char* kConnectionID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::shared_ptr<const CaptureConnectionInfo> connection(std::string host = "example.com", std::uint16_t port = 443) {
  return std::make_shared<const CaptureConnectionInfo>(CaptureConnectionInfo{kConnectionID, std::move(host), port});
}

const std::vector<std::string> kAlwaysPresent = {
    "timestamp",      "connectionID",   "remoteHost",      "remotePort",   "protocol",
    "direction",      "captureType",    "decrypted",       "length",       "capturedLength",
    "truncated",      "payloadRedacted", "metadataOnly",   "captureAction"};

void expectWellFormed(const json& record) {
  ASSERT_TRUE(record.is_object());
  for (const auto& key : kAlwaysPresent) EXPECT_TRUE(record.contains(key)) << key << " in " << record.dump();
  const std::size_t captured = record["capturedLength"];
  EXPECT_EQ(record.contains("payloadBase64"), captured > 0) << record.dump();
  EXPECT_EQ(record.size(), kAlwaysPresent.size() + (captured > 0 ? 1 : 0));
  if (captured > 0) {
    EXPECT_EQ(base64Decode(record["payloadBase64"].get<std::string>())->size(), captured);
  }
}

TEST(CaptureEventLine, IsCompactJsonWithKeysInOrderAndEscapedSolidus) {
  LocalProxyConfiguration configuration;
  auto record = makeCaptureEventRecord(configuration, connection(), CaptureDirection::outbound, bytes("\xFF\xFF"),
                                       CaptureType::transport, false, "full", 1700000000.25);
  ASSERT_TRUE(record);
  EXPECT_EQ(encodeCaptureEventLine(*record),
            "{\"timestamp\":1700000000.25,\"connectionID\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\","
            "\"remoteHost\":\"example.com\",\"remotePort\":443,\"protocol\":\"TCP\",\"direction\":\"outbound\","
            "\"captureType\":\"transport\",\"decrypted\":false,\"length\":2,\"capturedLength\":2,"
            "\"truncated\":false,\"payloadRedacted\":false,\"metadataOnly\":false,\"captureAction\":\"full\","
            "\"payloadBase64\":\"\\/\\/8=\"}\n");

  auto metadata = makeCaptureEventRecord(configuration, connection("例子.测试", 80), CaptureDirection::inbound,
                                         bytes("hello"), CaptureType::http, false, "metadata", 1700000000);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(encodeCaptureEventLine(*metadata),
            "{\"timestamp\":1700000000.0,\"connectionID\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\","
            "\"remoteHost\":\"例子.测试\",\"remotePort\":80,\"protocol\":\"TCP\",\"direction\":\"inbound\","
            "\"captureType\":\"transport-metadata\",\"decrypted\":false,\"length\":5,\"capturedLength\":0,"
            "\"truncated\":false,\"payloadRedacted\":false,\"metadataOnly\":true,\"captureAction\":\"metadata\"}\n");

  // A host that is not UTF-8 cannot be written as JSON text: the record is not written.
  auto bad = makeCaptureEventRecord(configuration, connection("bad\xC3(host"), CaptureDirection::inbound,
                                    bytes("x"), CaptureType::http, false, "full", 1);
  ASSERT_TRUE(bad);
  EXPECT_FALSE(encodeCaptureEventLine(*bad));
  EXPECT_EQ(encodeCaptureRecordLine({{"text", std::string("a\"b\\c/d\n\x01")}}),
            "{\"text\":\"a\\\"b\\\\c\\/d\\n\\u0001\"}\n");
}

TEST(CaptureEventRecordDecision, PayloadCutsRedactionAndMetadata) {
  const std::string big(70000, 'z');
  const struct {
    const char* name;
    std::string action;
    bool redact;
    bool decrypted;
    std::size_t size;
    CaptureType given;
    bool recorded;
    CaptureType type;
    std::uint64_t captured;
    bool truncated;
    bool redacted;
    bool metadataOnly;
  } cases[] = {
      {"full keeps the payload", "full", false, false, 300, CaptureType::http, true, CaptureType::http, 300, false,
       false, false},
      {"full cuts at the payload limit", "full", false, false, 70000, CaptureType::transport, true,
       CaptureType::transport, 65536, true, false, false},
      {"an unknown action acts as full", "FULL", false, false, 10, CaptureType::transport, true,
       CaptureType::transport, 10, false, false, false},
      {"an empty chunk keeps nothing", "full", false, false, 0, CaptureType::transport, true, CaptureType::transport,
       0, false, false, false},
      {"decrypted with redaction is withheld", "full", true, true, 300, CaptureType::httpsPlaintext, true,
       CaptureType::httpsPlaintext, 0, false, true, false},
      {"withheld and longer than the limit still reports the cut", "full", true, true, 70000,
       CaptureType::httpsPlaintext, true, CaptureType::httpsPlaintext, 0, true, true, false},
      {"redaction leaves undecrypted chunks alone", "full", true, false, 300, CaptureType::transport, true,
       CaptureType::transport, 300, false, false, false},
      {"metadata records no payload and no redaction", "metadata", true, true, 70000, CaptureType::httpsPlaintext,
       true, CaptureType::transportMetadata, 0, false, false, true},
      {"none records nothing", "none", false, false, 300, CaptureType::http, false, CaptureType::http, 0, false, false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalProxyConfiguration configuration;
    configuration.redactDecryptedPayloads = c.redact;
    auto record = makeCaptureEventRecord(configuration, connection(), CaptureDirection::inbound,
                                         bytes(std::string_view(big).substr(0, c.size)), c.given, c.decrypted, c.action,
                                         1.5);
    ASSERT_EQ(record.has_value(), c.recorded);
    if (!record) continue;
    EXPECT_EQ(record->captureType, c.type);
    EXPECT_EQ(record->length, c.size);
    EXPECT_EQ(record->capturedLength(), c.captured);
    EXPECT_EQ(record->truncated, c.truncated);
    EXPECT_EQ(record->payloadRedacted, c.redacted);
    EXPECT_EQ(record->metadataOnly, c.metadataOnly);
    EXPECT_EQ(record->decrypted, c.decrypted);
    const auto line = encodeCaptureEventLine(*record);
    ASSERT_TRUE(line);
    const auto parsed = json::parse(*line);
    expectWellFormed(parsed);
    EXPECT_EQ(parsed["captureAction"], c.metadataOnly ? "metadata" : "full");
  }
}

class CaptureEventBuilderTest : public ::testing::Test {
 protected:
  std::vector<json> recordsOf(const std::string& action, bool isConnect) {
    LocalProxyConfiguration configuration;
    std::error_code error;
    auto writer = LocalCaptureWriter::open(temporary.path(), configuration, error);
    EXPECT_TRUE(writer);
    const std::string host = isConnect ? "secure.example.com" : "plain.example.com";
    CaptureEventBuilder builder(writer, kConnectionID, host, isConnect ? 443 : 80, action);
    const auto type = tunnelCaptureType(action, isConnect);
    if (isConnect) {
      builder.recordRequestHead(true, connectHead);
      builder.recordCaptureEvent(CaptureDirection::outbound, clientHello, type);
      builder.recordCaptureEvent(CaptureDirection::inbound, serverHello, type);
    } else {
      builder.recordRequestHead(false, request);
      builder.recordCaptureEvent(CaptureDirection::outbound, request, type);
      builder.recordCaptureEvent(CaptureDirection::inbound, response, type);
    }
    writer->flush();
    auto records = testing::captureFileRecords(writer->fileURL());
    for (const auto& record : records) expectWellFormed(record);
    return records;
  }

  testing::TemporaryFolder temporary;
  // The CONNECT head and the first client bytes came in one read: the head record keeps 512 bytes.
  const std::string connectHead = "CONNECT secure.example.com:443 HTTP/1.1\r\nHost: secure.example.com:443\r\n\r\n" +
                                  std::string(600, '\x16');
  const std::string clientHello = std::string(517, '\x16');
  const std::string serverHello = std::string(1400, '\x17');
  const std::string request = "GET /index.html HTTP/1.1\r\nHost: plain.example.com\r\nConnection: close\r\n\r\n";
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
};

TEST_F(CaptureEventBuilderTest, ATunnelUnderFullRecordsItsHeadAndEveryChunk) {
  const auto records = recordsOf("full", true);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["captureType"], "transport-metadata");
  EXPECT_EQ(records[0]["captureAction"], "full");
  EXPECT_EQ(records[0]["metadataOnly"], false);
  EXPECT_EQ(records[0]["length"], 512);
  EXPECT_EQ(records[0]["direction"], "outbound");
  EXPECT_EQ(records[0]["payloadBase64"], base64Encode(std::string_view(connectHead).substr(0, 512)));
  EXPECT_EQ(records[1]["captureType"], "transport");
  EXPECT_EQ(records[1]["direction"], "outbound");
  EXPECT_EQ(records[1]["payloadBase64"], base64Encode(clientHello));
  EXPECT_EQ(records[2]["direction"], "inbound");
  EXPECT_EQ(records[2]["length"], serverHello.size());
  for (const auto& record : records) {
    EXPECT_EQ(record["connectionID"], kConnectionID);
    EXPECT_EQ(record["remoteHost"], "secure.example.com");
    EXPECT_EQ(record["remotePort"], 443);
    EXPECT_EQ(record["protocol"], "TCP");
    EXPECT_EQ(record["decrypted"], false);
  }
}

TEST_F(CaptureEventBuilderTest, APlainRequestIsRecordedOnceSoItsUploadCountsOnce) {
  const auto records = recordsOf("full", false);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["captureType"], "http");
  EXPECT_EQ(records[0]["direction"], "outbound");
  EXPECT_EQ(records[0]["payloadBase64"], base64Encode(request));
  EXPECT_EQ(records[1]["captureType"], "http");
  EXPECT_EQ(records[1]["direction"], "inbound");
  EXPECT_EQ(records[1]["payloadBase64"], base64Encode(response));
}

TEST_F(CaptureEventBuilderTest, MetadataRecordsEveryChunkWithoutPayload) {
  for (const bool isConnect : {true, false}) {
    std::filesystem::remove(temporary / "capture-events.jsonl");
    const auto records = recordsOf("metadata", isConnect);
    ASSERT_EQ(records.size(), isConnect ? 3u : 2u);
    for (const auto& record : records) {
      EXPECT_EQ(record["captureType"], "transport-metadata");
      EXPECT_EQ(record["captureAction"], "metadata");
      EXPECT_EQ(record["metadataOnly"], true);
      EXPECT_EQ(record["capturedLength"], 0);
    }
    EXPECT_EQ(records[0]["length"], isConnect ? 512 : request.size());
  }
}

TEST_F(CaptureEventBuilderTest, NoneRecordsNothing) {
  for (const bool isConnect : {true, false}) EXPECT_TRUE(recordsOf("none", isConnect).empty());
}

}  // namespace
}  // namespace nimbra

namespace nimbra {
namespace {

TEST(CaptureEventBuilderHeaderOnly, KeepsTheFirstKilobyteOfEachDirection) {
  testing::TemporaryFolder temporary;
  LocalProxyConfiguration configuration;
  configuration.headerOnlyCapture = true;
  std::error_code error;
  auto writer = LocalCaptureWriter::open(temporary.path(), configuration, error);
  ASSERT_TRUE(writer);
  CaptureEventBuilder builder(writer, kConnectionID, "example.com", 80, "full");
  const std::string chunk(600, 'o');
  for (int i = 0; i < 3; ++i) builder.recordCaptureEvent(CaptureDirection::outbound, chunk, CaptureType::http);
  builder.recordCaptureEvent(CaptureDirection::inbound, std::string(2000, 'i'), CaptureType::http);
  writer->flush();
  const auto records = testing::captureFileRecords(writer->fileURL());
  ASSERT_EQ(records.size(), 4u);
  const struct {
    std::uint64_t length;
    std::uint64_t captured;
    bool truncated;
  } expected[] = {{600, 600, false}, {600, 424, true}, {600, 0, true}, {2000, 1024, true}};
  for (std::size_t i = 0; i < records.size(); ++i) {
    expectWellFormed(records[i]);
    EXPECT_EQ(records[i]["length"], expected[i].length) << i;
    EXPECT_EQ(records[i]["capturedLength"], expected[i].captured) << i;
    EXPECT_EQ(records[i]["truncated"], expected[i].truncated) << i;
  }
}

}  // namespace
}  // namespace nimbra
