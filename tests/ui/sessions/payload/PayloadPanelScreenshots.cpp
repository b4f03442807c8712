// Pictures of the payload panel for looking at, not a check: with NIMBRA_SHOTS_DIR set, renders
// the panel with a JSON body, an HTML body, images, binary data, a head of 20,000 headers (its
// start and its end), text holding a right-to-left override, text that needs joiners, soft
// hyphens and tag sequences, and a head and body with the keyboard in them and text selected,
// in the light and dark schemes,
// in Chinese and English, at the window's minimum size and a large one:
//   NIMBRA_SHOTS_DIR=/work/shots/payload build/tests/ui/sessions/payload/ui_payload_shots
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <vector>

#include "app/Scheduler.h"
#include "localization/Localization.h"
#include "tests/ui/sessions/payload/ImageFixtures.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraCanvasBackground.h"
#include "ui/sessions/payload/HeaderParameterTable.h"
#include "ui/sessions/payload/HeaderRowsView.h"
#include "ui/sessions/payload/PayloadPanelState.h"
#include "ui/sessions/payload/PayloadPresentationPicker.h"
#include "ui/sessions/payload/PayloadTextView.h"
#include "ui/sessions/payload/SessionPayloadPanel.h"

namespace nimbra {
namespace {

std::shared_ptr<NimbraHTTPMessage> message(NimbraHTTPMessage::Kind kind, std::string startLine,
                                           std::vector<NimbraHTTPHeader> headers, const QByteArray& body) {
  auto m = std::make_shared<NimbraHTTPMessage>();
  m->kind = kind;
  m->startLine = std::move(startLine);
  m->headers = std::move(headers);
  m->body.assign(body.begin(), body.end());
  m->bodyIsComplete = true;
  return m;
}

// The page names its payloads in the interface language; the harness does the same for the two
// languages it shows.
std::string titled(const std::string& chinese) {
  if (currentInterfaceLanguageCode() != "en") return chinese;
  if (chinese == "请求标头") return "Request headers";
  if (chinese == "响应正文") return "Response body";
  if (chinese == "上行原始数据") return "Raw upload";
  if (chinese == "响应头") return "Response headers";
  if (chinese == "请求体") return "Request body";
  return chinese;
}

DetailPayload payload(std::string id, std::string title, std::string symbol, DetailPayloadAccent accent,
                      DetailPayloadContent content, std::int64_t size) {
  return DetailPayload{std::move(id), titled(title), std::move(symbol), size, accent, std::move(content)};
}

struct Scene {
  const char* name;
  const char* query;
  std::function<std::vector<std::pair<DetailPayload, PayloadPresentation>>()> payloads;
  bool scrolledToEnd = false;
  // What the user does before the picture: select, move the keyboard in.
  std::function<void(const std::vector<SessionPayloadPanel*>&)> act = nullptr;
};

// Ordinary text of several scripts as it is written: Persian with a zero-width non-joiner, emoji
// joined by zero-width joiners and with a variation selector, the flags of England and Scotland
// (tag sequences), soft hyphens; and beside them a right-to-left override and a bell, which
// show as placeholders.
std::vector<std::pair<std::string, std::string>> writtenTexts() {
  return {
      {"X-Persian", "\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xAE\xD9\x88\xD8\xA7\xD9\x87\xD9\x85"},
      {"X-Emoji", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2"
                  "\x80\x8D\xF0\x9F\x91\xA7 \xE2\x9D\xA4\xEF\xB8\x8F"},
      {"X-Flags", "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7"
                  "\xF3\xA0\x81\xBF \xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xB3\xF3\xA0\x81\xA3"
                  "\xF3\xA0\x81\xB4\xF3\xA0\x81\xBF"},
      {"X-Hyphens", "Sil\xC2\xAD" "ben\xC2\xAD" "tren\xC2\xAD" "nung"},
      {"X-Override", "invoice_\xE2\x80\xAE" "fdp.exe"},
      {"X-Bell", "ring\x07" "ring"},
  };
}

// A response whose head holds 20,000 header lines, as a misbehaving server may send.
std::vector<std::pair<DetailPayload, PayloadPresentation>> manyHeaders() {
  std::vector<NimbraHTTPHeader> headers{{"Content-Type", "application/json; charset=utf-8"}};
  for (int i = 1; i < 20000; ++i) {
    std::string value = "segment=" + std::to_string(i * 7919 % 100003) + "; region=eu-west; hop=" + std::to_string(i);
    if (i % 40 == 0) value += "; detail=" + std::string(160, 'x') + " trace-end";
    headers.push_back({"X-Trace-" + std::to_string(i), value});
  }
  headers[3] = {"X-A-Very-Long-Header-Name-That-Wraps-Onto-A-Second-Line-And-Is-Cut-Off-After-It", "cut"};
  headers[5] = {"X-Note", "发票 invoice_\xE2\x80\xAE" "fdp.exe"};
  headers[7] = {"X-Route", "edge-1 edge-2 edge-3 edge-4 edge-5 edge-6 edge-7 edge-8 edge-9 edge-10 edge-11 edge-12 "
                           "edge-13 edge-14 edge-15 edge-16 edge-17 edge-18 edge-19 edge-20 edge-21 edge-22 edge-23"};
  headers.push_back({"X-Last", "the 20,000th header"});
  auto head = message(NimbraHTTPMessage::Kind::response, "HTTP/1.1 200 OK", std::move(headers), {});
  const auto bytes = static_cast<std::int64_t>(head->headText().size());
  return {{payload("huge-head", "响应头", "arrow.down.circle.fill", DetailPayloadAccent::response,
                   DetailPayloadContent::headers(head, ""), bytes),
           PayloadPresentation::parsed}};
}

std::vector<Scene> scenes() {
  return {
      {"json", "name",
       [] {
         const QByteArray json =
             R"({"id":4711,"name":"Nimbra Zorve","tags":["proxy","capture"],"active":true,"owner":null,)"
             R"("limits":{"plaintext":2097152,"ratio":0.75},"names":["first name","last name"]})";
         auto request = message(NimbraHTTPMessage::Kind::request, "POST /api/v1/items?name=zorve HTTP/1.1",
                                {{"Host", "api.example.test"},
                                 {"Content-Type", "application/json"},
                                 {"Accept", "application/json, text/plain, */*"},
                                 {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko)"},
                                 {"X-Request-Name-With-A-Very-Long-Header-Name", "name"}},
                                json);
         auto response = message(NimbraHTTPMessage::Kind::response, "HTTP/1.1 200 OK",
                                 {{"Content-Type", "application/json; charset=utf-8"}}, json);
         return std::vector<std::pair<DetailPayload, PayloadPresentation>>{
             {payload("request-head", "请求标头", "arrow.up.doc", DetailPayloadAccent::request,
                      DetailPayloadContent::headers(request, ""), 312),
              PayloadPresentation::parsed},
             {payload("response-body", "响应正文", "doc.text", DetailPayloadAccent::response,
                      DetailPayloadContent::body(response, ""), json.size()),
              PayloadPresentation::parsed}};
       }},
      {"html", "body",
       [] {
         const QByteArray html = R"(<!DOCTYPE html>
<html lang="en">
<head><title>Nimbra test page</title>
<script>
  // greet the visitor
  const count = 3;
  function greet(name) { return `hello ${name}`; }
</script></head>
<body class="main" data-note="a>b">
  <!-- the banner -->
  <img src="/logo.png" alt="logo"><p>Body text with <b>markup</b> shown as characters.</p>
</body>
</html>)";
         auto response = message(NimbraHTTPMessage::Kind::response, "HTTP/1.1 200 OK",
                                 {{"Content-Type", "text/html; charset=utf-8"}}, html);
         return std::vector<std::pair<DetailPayload, PayloadPresentation>>{
             {payload("html-body", "响应正文", "doc.text", DetailPayloadAccent::response,
                      DetailPayloadContent::body(response, ""), html.size()),
              PayloadPresentation::parsed}};
       }},
      {"image", "",
       [] {
         auto png = message(NimbraHTTPMessage::Kind::response, "HTTP/1.1 200 OK", {{"Content-Type", "image/png"}},
                            test::pngImage({480, 300}));
         png->sourceWasTruncated = true;
         auto gif = message(NimbraHTTPMessage::Kind::response, "HTTP/1.1 200 OK", {{"Content-Type", "image/gif"}},
                            test::twoFrameGif());
         return std::vector<std::pair<DetailPayload, PayloadPresentation>>{
             {payload("png-body", "响应正文", "photo", DetailPayloadAccent::response,
                      DetailPayloadContent::body(png, ""), static_cast<std::int64_t>(png->body.size())),
              PayloadPresentation::parsed},
             {payload("gif-body", "响应正文", "photo", DetailPayloadAccent::request,
                      DetailPayloadContent::body(gif, ""), static_cast<std::int64_t>(gif->body.size())),
              PayloadPresentation::parsed}};
       }},
      {"binary", "00",
       [] {
         QByteArray bytes(160, '\0');
         for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 37) % 256);
         auto binary = message(NimbraHTTPMessage::Kind::response, "HTTP/1.1 200 OK",
                               {{"Content-Type", "application/octet-stream"}}, bytes);
         QByteArray token;
         for (int i = 0; i < 240; ++i) token += static_cast<char>((i * 73 + 11) % 256);
         const std::string block = "session token follows\n\n" + token.toBase64().toStdString() + "\n\nexpires in one hour";
         auto base64 = message(NimbraHTTPMessage::Kind::response, "HTTP/1.1 200 OK", {{"Content-Type", "text/plain"}},
                               QByteArray::fromStdString(block));
         return std::vector<std::pair<DetailPayload, PayloadPresentation>>{
             {payload("binary-body", "响应正文", "doc.text", DetailPayloadAccent::response,
                      DetailPayloadContent::body(binary, ""), bytes.size()),
              PayloadPresentation::hex},
             {payload("base64-body", "响应正文", "doc.text", DetailPayloadAccent::response,
                      DetailPayloadContent::body(base64, ""), static_cast<std::int64_t>(block.size())),
              PayloadPresentation::parsed},
             {payload("raw-up", "上行原始数据", "arrow.up.circle.fill", DetailPayloadAccent::request,
                      DetailPayloadContent::raw(SharedBytes(std::string_view(bytes.constData(), bytes.size())), ""),
                      bytes.size()),
              PayloadPresentation::parsed}};
       }},
      {"many-headers", "hop=19999", manyHeaders},
      {"many-headers-end", "hop=19999", manyHeaders, true},
      {"written-text", "",
       [] {
         std::vector<NimbraHTTPHeader> headers;
         std::string body;
         for (const auto& [name, value] : writtenTexts()) {
           headers.push_back({name, value});
           // The text presentation takes no body with controls in it: the bell stays in the head.
           if (name != "X-Bell") body += name + ": " + value + "\n";
         }
         auto request = message(NimbraHTTPMessage::Kind::request, "POST /notes HTTP/1.1", headers,
                                QByteArray::fromStdString(body));
         return std::vector<std::pair<DetailPayload, PayloadPresentation>>{
             {payload("written-head", "请求标头", "arrow.up.doc", DetailPayloadAccent::request,
                      DetailPayloadContent::headers(request, ""), 300),
              PayloadPresentation::parsed},
             {payload("written-body", "请求体", "doc.text", DetailPayloadAccent::request,
                      DetailPayloadContent::body(request, ""), static_cast<std::int64_t>(body.size())),
              PayloadPresentation::text}};
       }},
      // The keyboard in a header value with part of it selected, and a selection in the body.
      {"keyboard-in-table", "",
       [] {
         auto request = message(NimbraHTTPMessage::Kind::request, "GET /v1/menu?lang=fr HTTP/1.1",
                                {{"Host", "api.example.test"},
                                 {"Accept", "application/json"},
                                 {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko)"}},
                                {});
         const QByteArray json = R"({"items":[{"name":"Caf\u00e9 au lait","price":3.5}],"total":1})";
         auto response = message(NimbraHTTPMessage::Kind::response, "HTTP/1.1 200 OK",
                                 {{"Content-Type", "application/json"}}, json);
         return std::vector<std::pair<DetailPayload, PayloadPresentation>>{
             {payload("request-head", "请求标头", "arrow.up.doc", DetailPayloadAccent::request,
                      DetailPayloadContent::headers(request, ""), 120),
              PayloadPresentation::parsed},
             {payload("response-body", "响应正文", "doc.text", DetailPayloadAccent::response,
                      DetailPayloadContent::body(response, ""), json.size()),
              PayloadPresentation::parsed}};
       },
       false,
       [](const std::vector<SessionPayloadPanel*>& panels) {
         panels[1]->textView()->setSelection(6, 30);
         HeaderRowsView* rows = panels[0]->headerTable()->rowsView();
         rows->setFocus(Qt::TabFocusReason);
         rows->setValueSelection(2, 13, 39);
       }},
      // The keyboard in the body, with a selection over two lines.
      {"keyboard-in-body", "",
       [] {
         const QByteArray json = R"({"items":[{"name":"Caf\u00e9 au lait","price":3.5}],"total":1})";
         auto response = message(NimbraHTTPMessage::Kind::response, "HTTP/1.1 200 OK",
                                 {{"Content-Type", "application/json"}}, json);
         return std::vector<std::pair<DetailPayload, PayloadPresentation>>{
             {payload("response-body", "响应正文", "doc.text", DetailPayloadAccent::response,
                      DetailPayloadContent::body(response, ""), json.size()),
              PayloadPresentation::parsed}};
       },
       false,
       [](const std::vector<SessionPayloadPanel*>& panels) {
         PayloadTextView* text = panels[0]->textView();
         text->setFocus(Qt::TabFocusReason);
         text->setSelection(4, 40);
       }},
      {"bidi-override", "",
       [] {
         // A right-to-left override (U+202E) hides "exe" as "fdp" and turns the amount around
         // where it is obeyed; here it shows as a placeholder.
         const std::string text = "Invoice attached: invoice_\xE2\x80\xAE" "fdp.exe\n"
                                  "Total due: 100\xE2\x80\xAE" "00 CNY by 2024-05-01\n"
                                  "Reply to: billing@example.test\xE2\x80\x8B\n";
         auto request = message(NimbraHTTPMessage::Kind::request, "POST /upload HTTP/1.1",
                                {{"Content-Type", "text/plain; charset=utf-8"}},
                                QByteArray::fromStdString(text));
         return std::vector<std::pair<DetailPayload, PayloadPresentation>>{
             {payload("bidi-body", "请求体", "doc.text", DetailPayloadAccent::request,
                      DetailPayloadContent::body(request, ""), static_cast<std::int64_t>(text.size())),
              PayloadPresentation::text}};
       }},
  };
}

bool waitUntil(const std::function<bool()>& condition) {
  QElapsedTimer clock;
  clock.start();
  while (!condition() && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return condition();
}

TEST(PayloadPanelScreenshots, RendersEachSceneInBothSchemesAndLanguages) {
  const QByteArray directory = qgetenv("NIMBRA_SHOTS_DIR");
  if (directory.isEmpty()) GTEST_SKIP() << "set NIMBRA_SHOTS_DIR to write the pictures";
  QDir().mkpath(QString::fromUtf8(directory));
  NimbraAppearance& appearance = NimbraAppearance::instance();
  appearance.install();
  QtScheduler scheduler;
  for (const char* language : {"zh-Hans", "en"}) {
    setInterfaceLanguage(language);
    appearance.applyInterfaceLanguage();
    for (const auto scheme : {NimbraAppearance::Preference::light, NimbraAppearance::Preference::dark}) {
      appearance.setPreference(scheme);
      // The window's minimum and a large one, and a narrow detail pane.
      for (const QSize size : {QSize(1200, 780), QSize(1600, 1000), QSize(640, 780)}) {
        for (const Scene& scene : scenes()) {
          NimbraCanvasBackground window;
          window.resize(size);
          auto* layout = new QVBoxLayout(&window);
          layout->setContentsMargins(0, 0, 0, 0);
          auto* scroll = new QScrollArea(&window);
          scroll->setFrameShape(QFrame::NoFrame);
          scroll->setWidgetResizable(true);
          scroll->viewport()->setAutoFillBackground(false);
          layout->addWidget(scroll);
          auto* column = new QWidget;
          auto* panels = new QVBoxLayout(column);
          panels->setContentsMargins(24, 24, 24, 24);
          panels->setSpacing(16);
          std::vector<SessionPayloadPanel*> shown;
          for (auto& [detail, presentation] : scene.payloads()) {
            auto* panel = new SessionPayloadPanel(detail, scheduler, column);
            panel->setSearchQuery(QString::fromUtf8(scene.query));
            if (presentation != PayloadPresentation::parsed)
              panel->presentationPicker()->segment(presentation)->click();
            panels->addWidget(panel);
            shown.push_back(panel);
          }
          panels->addStretch(1);
          scroll->setWidget(column);
          window.show();
          ASSERT_TRUE(waitUntil([&] {
            for (auto* panel : shown)
              if (panel->state().isRendering()) return false;
            return true;
          }));
          // Let animations show a frame and the text views finish their lines.
          QElapsedTimer settle;
          settle.start();
          while (settle.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 20);
          for (auto* panel : shown) panel->completeTextLayout();
          QApplication::processEvents();
          if (scene.act) {
            QApplication::setActiveWindow(&window);
            window.setAttribute(Qt::WA_KeyboardFocusChange);
            scene.act(shown);
            QApplication::processEvents();
          }
          if (scene.scrolledToEnd) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            QApplication::processEvents();
          }
          const QString name = QStringLiteral("%1/%2-%3-%4-%5x%6.png")
                                   .arg(QString::fromUtf8(directory), QString::fromUtf8(scene.name),
                                        QString::fromUtf8(language),
                                        scheme == NimbraAppearance::Preference::dark ? QStringLiteral("dark")
                                                                                     : QStringLiteral("light"))
                                   .arg(size.width())
                                   .arg(size.height());
          EXPECT_TRUE(window.grab().save(name)) << name.toStdString();
        }
      }
    }
  }
  setInterfaceLanguage("zh-Hans");
  appearance.setPreference(NimbraAppearance::Preference::system);
}

}  // namespace
}  // namespace nimbra
