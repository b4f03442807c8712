#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ui/sessions/payload/core/PayloadRenderCache.h"
#include "ui/sessions/payload/core/PayloadRenderer.h"

namespace nimbra {
namespace {

std::shared_ptr<const NimbraHTTPMessage> message(NimbraHTTPMessage::Kind kind, std::string contentType,
                                                 std::string body) {
  auto m = std::make_shared<NimbraHTTPMessage>();
  m->kind = kind;
  m->startLine = kind == NimbraHTTPMessage::Kind::request ? "POST /api HTTP/1.1" : "HTTP/1.1 200 OK";
  if (!contentType.empty()) m->headers.push_back({"Content-Type", contentType});
  m->body.assign(body.begin(), body.end());
  m->bodyIsComplete = true;
  return m;
}

const std::string kPNG("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 29);

TEST(PayloadRenderer, ImagesOnlyInTheParsedPresentationOfABody) {
  const auto content = DetailPayloadContent::body(message(NimbraHTTPMessage::Kind::response, "image/png", kPNG), "");
  const auto parsed = renderPayload(content, PayloadPresentation::parsed);
  ASSERT_TRUE(parsed.imagePreview.has_value());
  EXPECT_EQ(parsed.imagePreview->formatName, "PNG");
  EXPECT_TRUE(parsed.text.empty());
  EXPECT_TRUE(parsed.syntax.isPlain());

  const auto text = renderPayload(content, PayloadPresentation::text);
  EXPECT_FALSE(text.imagePreview.has_value());
  EXPECT_FALSE(text.text.empty());
}

TEST(PayloadRenderer, SyntaxIsDetectedOnlyForParsedBodies) {
  const auto json = DetailPayloadContent::body(
      message(NimbraHTTPMessage::Kind::request, "application/json", R"({"b":1,"a":[true,null]})"), "");
  EXPECT_NE(renderPayload(json, PayloadPresentation::parsed).syntax.jsonTokens(), nullptr);
  for (const auto presentation : {PayloadPresentation::text, PayloadPresentation::hex, PayloadPresentation::base64})
    EXPECT_TRUE(renderPayload(json, presentation).syntax.isPlain()) << to_string(presentation);

  const auto html = DetailPayloadContent::body(
      message(NimbraHTTPMessage::Kind::response, "text/html", "<!doctype html><p>x</p>"), "");
  EXPECT_NE(renderPayload(html, PayloadPresentation::parsed).syntax.markupTokens(), nullptr);

  std::string block;
  while (block.size() < 64) block += "QUJD";
  block[0] = '1';
  const auto base64 = DetailPayloadContent::body(
      message(NimbraHTTPMessage::Kind::response, "text/plain", "token follows\n\n" + block + "\n\nend"), "");
  const auto rendered = renderPayload(base64, PayloadPresentation::parsed);
  ASSERT_NE(rendered.syntax.base64Preview(), nullptr);
  EXPECT_EQ(rendered.syntax.base64Preview()->leadingText, "token follows");

  const auto plain = DetailPayloadContent::body(message(NimbraHTTPMessage::Kind::response, "text/plain", "hello"), "");
  EXPECT_TRUE(renderPayload(plain, PayloadPresentation::parsed).syntax.isPlain());
}

TEST(PayloadRenderer, HeadsAndRawBytesStayPlain) {
  const auto m = message(NimbraHTTPMessage::Kind::response, "application/json", "{}");
  const auto head = renderPayload(DetailPayloadContent::headers(m, ""), PayloadPresentation::parsed);
  EXPECT_TRUE(head.syntax.isPlain());
  EXPECT_EQ(head.text, m->headerPresentation(PayloadPresentation::parsed, true));

  const auto raw = renderPayload(DetailPayloadContent::raw(SharedBytes(std::string_view(R"({"a":1})")), ""),
                                 PayloadPresentation::parsed);
  EXPECT_TRUE(raw.syntax.isPlain());
  EXPECT_EQ(raw.text, R"({"a":1})");
}

TEST(PayloadRenderer, MissingMessagesAndEmptyBytesShowTheEmptyText) {
  for (const auto presentation : kAllPayloadPresentations) {
    EXPECT_EQ(renderPayload(DetailPayloadContent::raw({}, "nothing here"), presentation).text, "nothing here");
    EXPECT_EQ(renderPayload(DetailPayloadContent::body(nullptr, "no response"), presentation).text, "no response");
    EXPECT_EQ(renderPayload(DetailPayloadContent::headers(nullptr, "no request"), presentation).text, "no request");
  }
}

TEST(PayloadRenderer, HexIsCutOnScreenAndWholeWhenCopied) {
  std::string body(20000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  const auto content = DetailPayloadContent::body(message(NimbraHTTPMessage::Kind::response, "", body), "");
  const std::string shown = renderPayload(content, PayloadPresentation::hex).text;
  const std::string copied = content.presentationText(PayloadPresentation::hex, false);
  EXPECT_NE(shown.find("00001FF0"), std::string::npos);
  EXPECT_EQ(shown.find("00002000"), std::string::npos) << "the screen shows the first 8,192 bytes";
  EXPECT_NE(copied.find("00004E10"), std::string::npos) << "the copy holds the last line of 20,000 bytes";
  EXPECT_EQ(copied.find("……"), std::string::npos);
}

TEST(PayloadRenderCache, TheThirteenthEntryStartsAfresh) {
  PayloadRenderCache<int> cache;
  auto request = [](int n) { return PayloadRenderRequest{"p", 10, PayloadPresentation::parsed, false, std::to_string(n), "en"}; };
  for (int n = 0; n < 12; ++n) cache.store(request(n), n);
  EXPECT_EQ(cache.size(), 12u);
  ASSERT_NE(cache.find(request(0)), nullptr);
  cache.store(request(12), 12);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.find(request(0)), nullptr);
  ASSERT_NE(cache.find(request(12)), nullptr);
  EXPECT_EQ(*cache.find(request(12)), 12);
}

TEST(PayloadRenderCache, EveryFieldOfTheRequestIsPartOfTheKey) {
  const PayloadRenderRequest base{"p", 10, PayloadPresentation::parsed, false, "q", "en"};
  PayloadRenderCache<int> cache;
  cache.store(base, 1);
  std::vector<PayloadRenderRequest> others(6, base);
  others[0].payloadID = "other";
  others[1].contentVersion = 11;
  others[2].presentation = PayloadPresentation::hex;
  others[3].usesDarkAppearance = true;
  others[4].searchQuery = "q2";
  others[5].language = "ja";
  for (const auto& other : others) {
    EXPECT_EQ(cache.find(other), nullptr);
    EXPECT_NE(std::hash<PayloadRenderRequest>{}(other), std::hash<PayloadRenderRequest>{}(base));
  }
  EXPECT_NE(cache.find(base), nullptr);
}

}  // namespace
}  // namespace nimbra
