#include <gtest/gtest.h>
#include <plist/plist.h>

#include <memory>
#include <string>

#include "records/http/HTTPBodyContent.h"
#include "records/http/HTTPText.h"
#include "records/http/NimbraHTTPMessage.h"
#include "tests/records/http/HTTPTestMessages.h"

namespace nimbra {
namespace {

using testing::bytesOf;
using testing::gzipped;
using testing::httpRequest;
using testing::httpResponse;
using Bytes = std::vector<std::uint8_t>;
constexpr auto kAllViews = kAllPayloadPresentations;

Bytes binaryPropertyList(plist_t root) {
  char* data = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(root, &data, &length);
  Bytes out(data, data + length);
  plist_to_bin_free(data);
  plist_free(root);
  return out;
}

const NimbraHTTPMessage kHead{NimbraHTTPMessage::Kind::request,
                              "GET /index.html HTTP/1.1",
                              {{"Host", "example.com"}, {"X-A-Very-Long-Header-Name-123", "v"}, {"Accept", "*/*"}},
                              {},
                              true,
                              false};

TEST(HTTPMessagePresentation, HeadInEveryView) {
  EXPECT_EQ(kHead.headerPresentation(PayloadPresentation::parsed, true),
            "请求行\nGET /index.html HTTP/1.1\n\n标头（3 项）\n"
            "Host                      example.com\n"
            "X-A-Very-Long-Header-Nam  v\n"
            "Accept                    */*");
  EXPECT_EQ(kHead.headerPresentation(PayloadPresentation::text, true),
            "GET /index.html HTTP/1.1\nHost: example.com\nX-A-Very-Long-Header-Name-123: v\nAccept: */*");
  const NimbraHTTPMessage small{NimbraHTTPMessage::Kind::response, "HTTP/1.1 204 No Content", {{"A", "b"}}, {}, true,
                                false};
  EXPECT_EQ(small.headerPresentation(PayloadPresentation::parsed, true),
            "状态行\nHTTP/1.1 204 No Content\n\n标头（1 项）\nA         b");
  EXPECT_EQ(small.headerPresentation(PayloadPresentation::hex, true),
            "00000000  48 54 54 50 2F 31 2E 31 20 32 30 34 20 4E 6F 20  HTTP/1.1 204 No \n"
            "00000010  43 6F 6E 74 65 6E 74 0D 0A 41 3A 20 62 0D 0A 0D  Content..A: b...\n"
            "00000020  0A                                               .");
  EXPECT_EQ(small.headerPresentation(PayloadPresentation::base64, true),
            "SFRUUC8xLjEgMjA0IE5vIENvbnRlbnQNCkE6IGINCg0K");
  const NimbraHTTPMessage bare{NimbraHTTPMessage::Kind::response, "HTTP/1.1 200 OK", {}, {}, false, true};
  EXPECT_EQ(bare.headerPresentation(PayloadPresentation::parsed, true), "状态行\nHTTP/1.1 200 OK\n\n标头（0 项）\n无标头字段");
  // The size a panel shows for a head is the length of its text, known without building it.
  for (const NimbraHTTPMessage* message : {&kHead, &small, &bare})
    EXPECT_EQ(message->headTextSize(), message->headerPresentation(PayloadPresentation::text, true).size());
}

TEST(HTTPMessagePresentation, HeadBytesAreLatin1UnlessACharacterHasNoSuchForm) {
  NimbraHTTPMessage message{NimbraHTTPMessage::Kind::request, "GET / HTTP/1.1", {{"X", "caf\xC3\xA9"}}, {}, true, false};
  EXPECT_EQ(asText(message.headBytes()), "GET / HTTP/1.1\r\nX: caf\xE9\r\n\r\n");
  message.headers = {{"名字", "caf\xC3\xA9"}};
  EXPECT_EQ(asText(message.headBytes()), "GET / HTTP/1.1\r\n名字: caf\xC3\xA9\r\n\r\n");
}

TEST(HTTPMessagePresentation, LongHeadsAreCutOnScreenAndWholeWhenCopied) {
  NimbraHTTPMessage message = kHead;
  message.headers.push_back({"Cookie", std::string(9000, 'c')});
  const auto shown = message.headerPresentation(PayloadPresentation::hex, true);
  EXPECT_TRUE(shown.ends_with("\n\n……标头过长，Hex 仅显示前 8192 bytes。")) << shown.substr(shown.size() - 80);
  const auto copied = message.headerPresentation(PayloadPresentation::hex, false);
  EXPECT_EQ(copied.find("过长"), std::string::npos);
  EXPECT_TRUE(message.headerPresentation(PayloadPresentation::base64, true).ends_with("……标头过长，Base64 仅显示前 16384 bytes。") ==
              false);  // 9 KB fit in the Base64 preview
}

TEST(HTTPMessagePresentation, BodyDumpsAreCutOnScreenAndWholeWhenCopied) {
  const auto message = httpResponse({}, Bytes(20000, 0xAB));
  const auto shownHex = message.bodyPresentation(PayloadPresentation::hex, true);
  EXPECT_EQ(std::count(shownHex.begin(), shownHex.end(), '\n'), 8192 / 16 - 1 + 2);
  EXPECT_TRUE(shownHex.ends_with("\n\n……正文过长，Hex 仅显示前 8192 bytes。"));
  const auto copiedHex = message.bodyPresentation(PayloadPresentation::hex, false);
  EXPECT_EQ(std::count(copiedHex.begin(), copiedHex.end(), '\n'), 20000 / 16 - 1);
  EXPECT_TRUE(copiedHex.ends_with("00004E10  AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB  ................"));
  EXPECT_TRUE(message.bodyPresentation(PayloadPresentation::base64, true)
                  .ends_with("\n\n……正文过长，Base64 仅显示前 16384 bytes。"));
  EXPECT_EQ(message.bodyPresentation(PayloadPresentation::base64, false).find("……"), std::string::npos);
}

TEST(HTTPMessagePresentation, EmptyBodiesSayNoBodyInEveryViewEvenWhenIncomplete) {
  for (const auto view : kAllViews) {
    EXPECT_EQ(httpRequest({}, {}, false, true).bodyPresentation(view, true), "无请求体");
    EXPECT_EQ(httpResponse({}, {}).bodyPresentation(view, false), "无响应体");
  }
}

TEST(HTTPMessagePresentation, DecodingFailureReplacesTheWholeBodyText) {
  Bytes cut = gzipped(bytesOf("hello hello hello hello"));
  cut.resize(cut.size() - 6);
  for (const auto view : kAllViews)
    EXPECT_EQ(httpResponse({{"Content-Encoding", "gzip"}}, cut, false).bodyPresentation(view, true),
              "正文自动解码失败：gzip 数据不完整或格式无效\n\n可在“原始”页使用 Hex 或 Base64 查看完整 HTTP 流。");
}

TEST(HTTPMessagePresentation, DecodedBodiesLeadWithTheSizeNoteInEveryView) {
  const Bytes plain = bytesOf("abcd");
  const Bytes body = gzipped(plain);
  const auto message = httpResponse({{"content-encoding", "GZIP"}}, body);
  const std::string note = "已自动解压（" + std::to_string(body.size()) + " → 4 bytes）\n\n";
  EXPECT_EQ(message.bodyPresentation(PayloadPresentation::parsed, true), note + "abcd");
  EXPECT_EQ(message.bodyPresentation(PayloadPresentation::text, true), note + "abcd");
  EXPECT_EQ(message.bodyPresentation(PayloadPresentation::hex, true),
            note + "00000000  61 62 63 64                                      abcd");
  EXPECT_EQ(message.bodyPresentation(PayloadPresentation::base64, true), note + "YWJjZA==");
  EXPECT_EQ(httpResponse({{"Content-Encoding", "identity"}}, plain).bodyPresentation(PayloadPresentation::text, true),
            "abcd");
}

TEST(HTTPMessagePresentation, IncompleteBodiesEndWithTheCompletenessNoteInEveryView) {
  const std::string note = "\n\n内容可能不完整：抓包片段已截断或报文尚未接收完毕。";
  for (const auto& message : {httpResponse({}, bytesOf("ab"), false, false), httpResponse({}, bytesOf("ab"), true, true)}) {
    EXPECT_EQ(message.bodyPresentation(PayloadPresentation::parsed, true), "ab" + note);
    EXPECT_EQ(message.bodyPresentation(PayloadPresentation::text, true), "ab" + note);
    EXPECT_EQ(message.bodyPresentation(PayloadPresentation::hex, true),
              "00000000  61 62                                            ab" + note);
    EXPECT_EQ(message.bodyPresentation(PayloadPresentation::base64, true), "YWI=" + note);
  }
}

TEST(HTTPMessagePresentation, TextViewRefusesBinaryAndControlCharactersOnlyInTheFirst4096Scalars) {
  const std::string refusal = "正文不是有效 UTF-8 文本，请切换到 Hex 或 Base64。";
  EXPECT_EQ(httpResponse({}, bytesOf(std::string("a\0b", 3)), false).bodyPresentation(PayloadPresentation::text, true),
            refusal);  // no completeness note after the refusal
  EXPECT_EQ(httpResponse({}, bytesOf("\xFF\xFE")).bodyPresentation(PayloadPresentation::text, true), refusal);
  std::string late(4096, 'x');
  late.push_back('\0');
  EXPECT_EQ(httpResponse({}, bytesOf(late)).bodyPresentation(PayloadPresentation::text, true), late);
  EXPECT_FALSE(containsControlCharacters("tab\tcr\rlf\n\x7F"));
}

TEST(HTTPMessagePresentation, LongTextIsCutOnScreenAndWholeWhenCopied) {
  std::string text;
  for (int i = 0; i < 20001; ++i) text += "字";
  const auto message = httpResponse({}, bytesOf(text));
  for (const auto view : {PayloadPresentation::parsed, PayloadPresentation::text}) {
    EXPECT_EQ(message.bodyPresentation(view, true),
              text.substr(0, text.size() - 3) + "\n\n……内容过长，页面仅显示前 20000 个字符。");
    EXPECT_EQ(message.bodyPresentation(view, false), text);
  }
}

TEST(HTTPMessagePresentation, FormBodiesListTheirFields) {
  const auto form = [](std::string body) {
    return httpRequest({{"Content-Type", "Application/X-WWW-Form-Urlencoded; charset=utf-8"}}, bytesOf(body))
        .bodyPresentation(PayloadPresentation::parsed, true);
  };
  EXPECT_EQ(form("a=1&b=&c&x+y=%E4%BD%A0"), "表单参数（4 项）\n\na = 1\nb\nc\nx y = 你");
  EXPECT_EQ(form("q=%ZZ+1&&k=a=b"), "表单参数（3 项）\n\nq = %ZZ 1\n\nk = a=b");
  EXPECT_EQ(form("bad=%FF"), "表单参数（1 项）\n\nbad = %FF");
}

TEST(HTTPMessagePresentation, JSONBodiesArePrettyPrintedKeepingEveryNumberAsWritten) {
  const auto body = bytesOf(
      R"({"b": 1.0, "a": 123456789012345678901234567890, "c": [1e5, -0, 0.10, "x/y\u0001é"], "d": {}, "e": [], "a2": null})");
  EXPECT_EQ(httpResponse({{"Content-Type", "application/json"}}, body).bodyPresentation(PayloadPresentation::parsed, true),
            "{\n"
            "  \"a\": 123456789012345678901234567890,\n"
            "  \"a2\": null,\n"
            "  \"b\": 1.0,\n"
            "  \"c\": [\n"
            "    1e5,\n"
            "    -0,\n"
            "    0.10,\n"
            "    \"x/y\\u0001é\"\n"
            "  ],\n"
            "  \"d\": {},\n"
            "  \"e\": []\n"
            "}");
  // Text view shows the bytes as sent.
  EXPECT_EQ(httpResponse({}, body).bodyPresentation(PayloadPresentation::text, true), std::string(asText(body)));
}

TEST(HTTPMessagePresentation, JSONIsTriedOnlyUpToFourMebibytes) {
  std::string json = "[\"" + std::string(kJSONAttemptLimitBytes - 4, 'x') + "\"]";
  ASSERT_EQ(json.size(), kJSONAttemptLimitBytes);
  EXPECT_TRUE(httpResponse({}, bytesOf(json)).bodyPresentation(PayloadPresentation::parsed, false).starts_with("[\n  \""));
  json.insert(1, " ");
  EXPECT_EQ(httpResponse({}, bytesOf(json)).bodyPresentation(PayloadPresentation::parsed, false), json);
}

TEST(HTTPMessagePresentation, DeeplyNestedJSONFallsThroughAsText) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const auto shown = [](const std::string& text) {
    return httpResponse({{"Content-Type", "application/json"}}, bytesOf(text))
        .bodyPresentation(PayloadPresentation::parsed, false);
  };
  EXPECT_NE(shown(nested(512)), nested(512));
  EXPECT_EQ(shown(nested(513)), nested(513));
  const std::string huge = nested(200000);
  EXPECT_EQ(shown(huge), huge);
}

TEST(HTTPMessagePresentation, BinaryPropertyListsShowAsSortedJSON) {
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "zeta", plist_new_string("last"));
  plist_dict_set_item(root, "alpha", plist_new_uint(42));
  plist_dict_set_item(root, "blob", plist_new_data("\x01\x02\x03", 3));
  plist_dict_set_item(root, "when", plist_new_date(736245000, 0));
  plist_dict_set_item(root, "on", plist_new_bool(1));
  plist_t list = plist_new_array();
  plist_array_append_item(list, plist_new_real(1.5));
  plist_dict_set_item(root, "list", list);
  const auto body = binaryPropertyList(root);
  EXPECT_EQ(httpResponse({{"Content-Type", "application/octet-stream"}}, body)
                .bodyPresentation(PayloadPresentation::parsed, true),
            "Property List，已自动解析\n\n"
            "{\n"
            "  \"alpha\": 42,\n"
            "  \"blob\": {\n"
            "    \"$bytes\": 3,\n"
            "    \"$data\": \"AQID\"\n"
            "  },\n"
            "  \"list\": [\n"
            "    1.5\n"
            "  ],\n"
            "  \"on\": true,\n"
            "  \"when\": \"2024-05-01T08:30:00Z\",\n"
            "  \"zeta\": \"last\"\n"
            "}");
}

TEST(HTTPMessagePresentation, XMLPropertyListsNeedThePlistContentType) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array><string>a</string>"
      "<integer>-3</integer></array>\n</plist>\n";
  EXPECT_EQ(httpResponse({{"Content-Type", "application/x-plist"}}, bytesOf(xml))
                .bodyPresentation(PayloadPresentation::parsed, true),
            "Property List，已自动解析\n\n[\n  \"a\",\n  -3\n]");
  EXPECT_EQ(httpResponse({{"Content-Type", "text/xml"}}, bytesOf(xml)).bodyPresentation(PayloadPresentation::parsed, true),
            xml);
  const std::string scalar =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>just text</string></plist>";
  EXPECT_EQ(httpResponse({{"Content-Type", "application/x-plist"}}, bytesOf(scalar))
                .bodyPresentation(PayloadPresentation::parsed, true),
            "Property List，已自动解析\n\njust text");
}

// bplist00 with every object an array; `refs[i]` lists the objects that array i refers to.
// References and offsets are two bytes wide.
Bytes handmadeBinaryList(const std::vector<std::vector<std::uint16_t>>& refs) {
  Bytes out = bytesOf("bplist00");
  const auto bigEndian = [&out](std::uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  std::vector<std::size_t> offsets;
  for (const auto& children : refs) {
    offsets.push_back(out.size());
    out.push_back(static_cast<std::uint8_t>(0xA0 | children.size()));
    for (const auto child : children) bigEndian(child, 2);
  }
  const std::size_t tableOffset = out.size();
  for (const auto offset : offsets) bigEndian(offset, 2);
  out.insert(out.end(), {0, 0, 0, 0, 0, 0, 2, 2});
  bigEndian(refs.size(), 8);
  bigEndian(0, 8);
  bigEndian(tableOffset, 8);
  return out;
}

std::vector<std::vector<std::uint16_t>> chainOfArrays(std::uint16_t depth) {
  std::vector<std::vector<std::uint16_t>> refs;
  for (std::uint16_t i = 1; i < depth; ++i) refs.push_back({i});
  refs.push_back({});
  return refs;
}

TEST(HTTPMessagePresentation, HostilePropertyListsAreNotPropertyLists) {
  const std::string unknown = "\n\n可切换到 Hex 或 Base64 查看。";
  const auto shown = [](const Bytes& body) {
    return httpResponse({{"Content-Type", "application/x-bplist"}}, body).bodyPresentation(PayloadPresentation::parsed, true);
  };
  // A well-formed pair of nested arrays is read.
  EXPECT_EQ(shown(handmadeBinaryList({{1}, {}})), "Property List，已自动解析\n\n[\n  []\n]");
  // An array that holds itself, and two arrays that hold each other.
  for (const auto& cyclic : {handmadeBinaryList({{0}}), handmadeBinaryList({{1}, {0}})})
    EXPECT_EQ(shown(cyclic), "二进制 Property List（" + std::to_string(cyclic.size()) + " bytes）" + unknown);
  // Sharing is fine, but 2^40 copies of one shared array are refused.
  std::vector<std::vector<std::uint16_t>> doubling;
  for (std::uint16_t i = 0; i < 40; ++i) doubling.push_back({static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + 1)});
  doubling.push_back({});
  const auto bomb = handmadeBinaryList(doubling);
  EXPECT_EQ(shown(bomb), "二进制 Property List（" + std::to_string(bomb.size()) + " bytes）" + unknown);
  // Nesting: 511 arrays deep are read, 512 are refused.
  EXPECT_TRUE(shown(handmadeBinaryList(chainOfArrays(511))).starts_with("Property List，已自动解析\n\n[\n  [\n"));
  const auto deepList = handmadeBinaryList(chainOfArrays(512));
  EXPECT_EQ(shown(deepList), "二进制 Property List（" + std::to_string(deepList.size()) + " bytes）" + unknown);
  // A reference past the object table.
  EXPECT_TRUE(shown(handmadeBinaryList({{7}})).starts_with("二进制 Property List（"));
  // XML nested far too deep is not handed to the reader; it is still text.
  std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < 5000; ++i) deep += "<array>";
  for (int i = 0; i < 5000; ++i) deep += "</array>";
  deep += "</plist>";
  EXPECT_EQ(httpResponse({{"Content-Type", "application/x-plist"}}, bytesOf(deep))
                .bodyPresentation(PayloadPresentation::parsed, false),
            deep);
}

TEST(HTTPMessagePresentation, BinaryBodiesAreSummarisedByKind) {
  using namespace std::string_literals;
  struct Case {
    std::string body;
    const char* contentType;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"bplist00\xFF\xFF"s, "", "二进制 Property List（10 bytes）\n\n可切换到 Hex 或 Base64 查看。"},
      {"\x1F\x8B\x08\x00\xFF"s, "", "gzip 压缩数据（5 bytes）\n\n可切换到 Hex 或 Base64 查看。"},
      {"\x89PNG\r\n\x1A\n\xFF"s, "", "PNG 图片（9 bytes）\n\n可切换到 Hex 或 Base64 查看。"},
      {"\xFF\xD8\xFF\xE0"s, "", "JPEG 图片（4 bytes）\n\n可切换到 Hex 或 Base64 查看。"},
      {"GIF89a\x01\x00\xFF"s, "", "GIF 图片（9 bytes）\n\n可切换到 Hex 或 Base64 查看。"},
      {"%PDF-1.7\n\xE2\xE3\xCF\xD3\x00"s, "", "PDF 文档（14 bytes）\n\n可切换到 Hex 或 Base64 查看。"},
      {"\x08\x96\x01\xFF"s, "application/x-protobuf", "Protocol Buffers 数据（4 bytes）\n\n可切换到 Hex 或 Base64 查看。"},
      {"\x00\x01\x02"s, "application/octet-stream", "未知二进制数据（3 bytes）\n\n可切换到 Hex 或 Base64 查看。"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(httpResponse({{"Content-Type", c.contentType}}, bytesOf(c.body)).bodyPresentation(PayloadPresentation::parsed, true),
              c.expected);
}

}  // namespace
}  // namespace nimbra
