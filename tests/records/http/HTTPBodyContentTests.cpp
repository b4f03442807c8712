#include <gtest/gtest.h>

#include <string>

#include "platform/Base64.h"
#include "records/http/HTTPBodyContent.h"
#include "records/http/HTTPText.h"
#include "records/http/NimbraHTTPMessage.h"
#include "tests/records/http/HTTPTestMessages.h"

namespace nimbra {
namespace {

using namespace std::string_literals;
using testing::bytesOf;
using testing::httpResponse;

const std::string kPNG = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0"s;

TEST(HTTPBodyContent, ImageFormatsBySignatureSVGTextAndMediaType) {
  struct Case {
    std::string bytes;
    std::string mediaType;
    std::optional<std::string> expected;
  };
  const std::string heif = "\0\0\0\x18"s + "ftypmif1";
  const std::string svgLate = "<?xml version=\"1.0\"?>" + std::string(300, ' ') + "<svg/>";
  const std::vector<Case> cases = {
      {kPNG, "", "PNG"},
      {"\xFF\xD8\xFF\xDB", "", "JPEG"},
      {"GIF87a..", "", "GIF"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "", "WebP"},
      {"RIFF\x10\0\0\0WEB"s, "", std::nullopt},  // 11 bytes: too short for WebP
      {"II*\0rest"s, "", "TIFF"},
      {"MM\0*rest"s, "", "TIFF"},
      {"BM is also just text", "text/plain", "BMP"},
      {heif, "", "HEIC"},
      {"\0\0\0\x18"s + "ftypavis", "", "AVIF"},
      {"\n\n  <?xml version=\"1.0\"?>\n<!-- x -->\n<SVG xmlns=\"http://www.w3.org/2000/svg\"/>", "", "SVG"},
      {svgLate, "", std::nullopt},
      {svgLate, "image/svg+xml", "SVG"},
      {"other bytes", "image/x-icon", "X-ICON"},
      {"other bytes", "image/", ""},
      {"other bytes", "image/jpg", "JPEG"},
      {"other bytes", "text/html", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sniffImageFormat(asBytes(c.bytes), c.mediaType), c.expected) << c.bytes.substr(0, 12) << " " << c.mediaType;
}

TEST(HTTPBodyContent, ImagePreviewsFromBodiesAndFromBase64Text) {
  const auto png = bytesOf(kPNG);
  auto preview = httpResponse({{"Content-Type", " IMAGE/PNG ; charset=x"}}, png).imagePreview();
  ASSERT_TRUE(preview);
  EXPECT_EQ(*preview, (NimbraHTTPImagePreview{png, "PNG", "image/png", {}, false}));

  const std::string encoded = base64Encode(png);
  preview = httpResponse({{"Content-Type", "text/plain"}}, bytesOf(" " + encoded + "\n")).imagePreview();
  ASSERT_TRUE(preview);
  EXPECT_EQ(*preview, (NimbraHTTPImagePreview{png, "PNG", "text/plain", {}, true}));

  // URL-safe alphabet without padding.
  std::string urlSafe = base64Encode(bytesOf("\xFF\xD8\xFF\xFE\xFB\xEF" + std::string(20, 'j')));
  for (auto& c : urlSafe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (urlSafe.ends_with('=')) urlSafe.pop_back();
  preview = httpResponse({}, bytesOf(urlSafe)).imagePreview();
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->formatName, "JPEG");
  EXPECT_TRUE(preview->wasBase64Encoded);

  // Labelled as an image, the first attempt always names it: the data is the text itself.
  preview = httpResponse({{"Content-Type", "image/png"}}, bytesOf(encoded)).imagePreview();
  ASSERT_TRUE(preview);
  EXPECT_EQ(asText(preview->data), encoded);
  EXPECT_FALSE(preview->wasBase64Encoded);

  EXPECT_FALSE(httpResponse({}, bytesOf("iVBORw0KGgoAAAA")).imagePreview());     // 15 letters
  EXPECT_FALSE(httpResponse({}, bytesOf("iVBORw0KGgoAAAANS")).imagePreview());   // 4n+1 letters
  EXPECT_FALSE(httpResponse({}, bytesOf("not base64 at all!!")).imagePreview());
  EXPECT_FALSE(httpResponse({}, {}).imagePreview());
}

TEST(HTTPBodyContent, GzippedImagesRecordTheCodings) {
  const auto preview = httpResponse({{"Content-Encoding", "gzip"}}, testing::gzipped(bytesOf(kPNG))).imagePreview();
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->data, bytesOf(kPNG));
  EXPECT_EQ(preview->contentEncodings, std::vector<std::string>{"gzip"});
}

TEST(HTTPBodyContent, JSONSequencesJSONPAndBareValues) {
  const auto json = [](std::string text, std::string contentType = "") {
    return jsonBodyText(asBytes(text), contentType);
  };
  EXPECT_EQ(json("true", "application/json"), std::nullopt);
  EXPECT_EQ(json("{\"url\":\"http://a/b\"}", "application/json"), "{\n  \"url\": \"http://a/b\"\n}");
  EXPECT_EQ(json("{\"a\":1}\n\x1E{\"b\":[2]}"), "{\n  \"a\": 1\n}\n\n{\n  \"b\": [\n    2\n  ]\n}");
  EXPECT_EQ(json("{\"a\":1},{\"b\":2}"), std::nullopt);
  EXPECT_EQ(json("cb({\"k\": \"v\"});"), "JSONP 回调 · cb\n\n{\n  \"k\": \"v\"\n}");
  EXPECT_EQ(json(" jQuery_1.$x ( [1] ) "), "JSONP 回调 · jQuery_1.$x\n\n[\n  1\n]");
  EXPECT_EQ(json("1cb({\"k\": 1});"), std::nullopt);
  EXPECT_EQ(json("cb({\"k\": 1}); x"), std::nullopt);
  EXPECT_EQ(json("回调({\"k\": 1})"), "JSONP 回调 · 回调\n\n{\n  \"k\": 1\n}");

  const auto ranges = jsonSequenceRanges(" {\"a\":\"}\\\"\"} [1]");
  ASSERT_TRUE(ranges);
  EXPECT_EQ(*ranges, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 11}, {13, 3}}));
  EXPECT_EQ(jsonSequenceRanges("{]"), std::nullopt);
  EXPECT_EQ(jsonSequenceRanges("{"), std::nullopt);
  EXPECT_EQ(jsonSequenceRanges("  "), std::nullopt);
}

TEST(HTTPBodyContent, HexAndBase64Previews) {
  const std::string seventeen = "0123456789ABCDEF\x01";
  EXPECT_EQ(hexPreview(asBytes(seventeen), "正文", 8192),
            "00000000  30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46  0123456789ABCDEF\n"
            "00000010  01                                               .");
  EXPECT_EQ(hexPreview({}, "正文", 8192), "");
  const std::string exact(8192, 'a'), over(8193, 'a');
  EXPECT_EQ(hexPreview(asBytes(exact), "正文", 8192).find("过长"), std::string::npos);
  const auto cut = hexPreview(asBytes(over), "正文", 8192);
  EXPECT_TRUE(cut.ends_with("\n\n……正文过长，Hex 仅显示前 8192 bytes。"));
  EXPECT_EQ(std::count(cut.begin(), cut.end(), '\n'), 511 + 2);

  const std::string sixty(60, 'x');
  EXPECT_EQ(base64Preview(asBytes(sixty), "正文", std::nullopt),
            std::string(76, 'e').replace(0, 76, base64Encode(sixty).substr(0, 76)) + "\r\n" + base64Encode(sixty).substr(76));
  EXPECT_EQ(base64Preview(asBytes(std::string(16385, 'x')), "标头", 16384).substr(0, 4), "eHh4");
  EXPECT_TRUE(base64Preview(asBytes(std::string(16385, 'x')), "标头", 16384)
                  .ends_with("\n\n……标头过长，Base64 仅显示前 16384 bytes。"));
}

}  // namespace
}  // namespace nimbra
