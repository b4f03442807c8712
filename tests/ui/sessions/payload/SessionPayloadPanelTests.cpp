#include <gtest/gtest.h>

#include <QAccessible>
#include <QBuffer>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "app/Scheduler.h"
#include "localization/Localization.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/ui/sessions/payload/FileReadWatch.h"
#include "tests/ui/sessions/payload/ImageFixtures.h"
#include "tests/ui/sessions/payload/ManualTaskRunner.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraByteCount.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraTabOrder.h"
#include "ui/sessions/payload/Base64PreviewBlock.h"
#include "ui/sessions/payload/Checkerboard.h"
#include "ui/sessions/payload/HeaderParameterTable.h"
#include "ui/sessions/payload/HeaderRowsView.h"
#include "ui/sessions/payload/NimbraAnimatedImageView.h"
#include "ui/sessions/payload/PayloadCapsule.h"
#include "ui/sessions/payload/PayloadCopyButton.h"
#include "ui/sessions/payload/PayloadImagePreviewSection.h"
#include "ui/sessions/payload/PayloadPanelState.h"
#include "ui/sessions/payload/PayloadPresentationPicker.h"
#include "ui/sessions/payload/PayloadProgressIndicator.h"
#include "ui/sessions/payload/PayloadTextView.h"
#include "ui/sessions/payload/SessionPayloadPanel.h"

namespace nimbra {
namespace {

using test::ManualTaskRunner;

bool waitUntil(const std::function<bool()>& condition, int milliseconds = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > milliseconds) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

std::shared_ptr<NimbraHTTPMessage> response(std::string contentType, const QByteArray& body,
                                            std::vector<NimbraHTTPHeader> extra = {}) {
  auto message = std::make_shared<NimbraHTTPMessage>();
  message->kind = NimbraHTTPMessage::Kind::response;
  message->startLine = "HTTP/1.1 200 OK";
  if (!contentType.empty()) message->headers.push_back({"Content-Type", contentType});
  for (auto& header : extra) message->headers.push_back(std::move(header));
  message->body.assign(body.begin(), body.end());
  message->bodyIsComplete = true;
  return message;
}

DetailPayload bodyPayload(std::shared_ptr<const NimbraHTTPMessage> message, std::string id = "response-body") {
  const auto size = static_cast<std::int64_t>(message->body.size());
  return DetailPayload{std::move(id), "响应正文", "doc.text", size, DetailPayloadAccent::response,
                       DetailPayloadContent::body(std::move(message), "没有响应")};
}

DetailPayload headPayload(std::shared_ptr<const NimbraHTTPMessage> message) {
  return DetailPayload{"response-head", "响应标头", "list.bullet", 120, DetailPayloadAccent::response,
                       DetailPayloadContent::headers(std::move(message), "没有响应")};
}


struct PanelTest : ::testing::Test {
  ManualScheduler scheduler;
  ManualTaskRunner manual;

  // A panel in a window of the minimum content width, shown offscreen.
  std::unique_ptr<QScrollArea> window = std::make_unique<QScrollArea>();
  SessionPayloadPanel* show(DetailPayload payload, BackgroundTaskRunner& runner) {
    auto* panel = new SessionPayloadPanel(std::move(payload), scheduler, nullptr, runner);
    window->setWidgetResizable(true);
    window->setWidget(panel);
    window->resize(900, 700);
    window->show();
    QApplication::processEvents();
    return panel;
  }
  SessionPayloadPanel* showRendered(DetailPayload payload) {
    auto* panel = show(std::move(payload), ThreadPoolTaskRunner::shared());
    EXPECT_TRUE(waitUntil([&] { return !panel->state().isRendering() && panel->state().shownResult(); }));
    panel->completeTextLayout();
    return panel;
  }
};

TEST_F(PanelTest, CapturedMarkupShowsAsCharactersAndLoadsNothing) {
  testing::TemporaryFolder folder;
  const std::string probe = (folder / "probe.png").string();
  ASSERT_TRUE(test::writeFile(probe, test::pngImage({8, 8})));
  test::FileReadWatch watch(probe);
  const QString markup = QStringLiteral("<img src=\"%1\"><b>bold</b> <a href=\"file://%1\">link</a>")
                             .arg(QString::fromStdString(probe));
  auto message = response("text/plain", markup.toUtf8(), {{"X-Note", markup.toStdString()}});
  message->startLine = "HTTP/1.1 200 " + markup.toStdString();

  auto* body = showRendered(bodyPayload(message));
  EXPECT_EQ(body->textView()->text(), markup) << "the body text is shown character for character";
  body->grab();

  SessionPayloadPanel head(headPayload(message), scheduler, nullptr, manual);
  head.resize(900, 600);
  head.show();
  QApplication::processEvents();
  ASSERT_FALSE(head.headerTable()->isHidden());
  EXPECT_EQ(head.headerTable()->rowsView()->shownValue(1), markup);
  EXPECT_TRUE(head.headerTable()->startLineView()->text().endsWith(markup));
  head.grab();

  EXPECT_EQ(watch.take(), 0) << "showing captured markup opened the file it names";
}

TEST_F(PanelTest, CopyingTheHexViewOfALargeBodyPutsAllOfItOnTheClipboard) {
  QByteArray body(20000, '\0');
  for (int i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 253);
  auto* panel = show(bodyPayload(response("application/octet-stream", body)), ThreadPoolTaskRunner::shared());
  panel->presentationPicker()->segment(PayloadPresentation::hex)->click();
  ASSERT_TRUE(waitUntil([&] { return !panel->state().isRendering() && !panel->sidewaysScrollArea()->isHidden(); }));
  EXPECT_TRUE(panel->unwrappedTextView()->text().contains(QStringLiteral("00001FF0")));
  EXPECT_FALSE(panel->unwrappedTextView()->text().contains(QStringLiteral("00002000")))
      << "the panel shows the first 8,192 bytes";

  std::vector<bool> completions;
  QObject::connect(panel, &SessionPayloadPanel::copyCompleted, [&](bool partial) { completions.push_back(partial); });
  QGuiApplication::clipboard()->clear();
  panel->copyButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !completions.empty(); }));
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(copied.startsWith(QStringLiteral("00000000")));
  EXPECT_TRUE(copied.contains(QStringLiteral("00004E10"))) << "the last of 20,000 bytes";
  EXPECT_EQ(copied.count(u'\n'), 1249) << "1,250 lines of 16 bytes";
  EXPECT_EQ(completions, std::vector<bool>{false});
  EXPECT_TRUE(panel->copyButton()->showsCheckmark());
  scheduler.advance(PayloadPanelState::kCopyCheckmarkDuration);
  EXPECT_FALSE(panel->copyButton()->showsCheckmark());
}

// The keyboard stays on the copy button while the copy runs and after: pressing it again in the
// meantime starts no second copy.
TEST_F(PanelTest, TheCopyButtonKeepsTheKeyboardWhileItCopies) {
  auto* panel = show(bodyPayload(response("text/plain", "alpha")), manual);
  manual.finishAll();
  QApplication::setActiveWindow(window.get());
  panel->copyButton()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(panel->copyButton()->hasFocus());
  QGuiApplication::clipboard()->clear();

  QTest::keyClick(panel->copyButton(), Qt::Key_Space);
  ASSERT_TRUE(panel->state().isCopying());
  EXPECT_TRUE(panel->copyButton()->hasFocus()) << "the keyboard moved on while copying";
  QTest::keyClick(panel->copyButton(), Qt::Key_Space);
  EXPECT_EQ(manual.pending(), 1u) << "a press during the copy starts another";

  manual.finishAll();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("alpha"));
  EXPECT_TRUE(panel->copyButton()->showsCheckmark());
  EXPECT_TRUE(panel->copyButton()->hasFocus());
}

// The dump that scrolls sideways is one Tab stop, the named text itself, and its caret brings
// what it reaches into view.
TEST_F(PanelTest, TheSidewaysDumpIsOneNamedTabStop) {
  QByteArray body(160, '\0');
  for (int i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 37 % 256);
  auto* panel = show(bodyPayload(response("application/octet-stream", body)), manual);
  manual.finishAll();
  panel->presentationPicker()->segment(PayloadPresentation::hex)->click();
  manual.finishAll();
  window->resize(420, 700);
  QApplication::processEvents();
  ASSERT_FALSE(panel->sidewaysScrollArea()->isHidden());
  ASSERT_GT(panel->sidewaysScrollArea()->horizontalScrollBar()->maximum(), 0) << "the lines are wider than the panel";
  const std::vector<QWidget*> stops = nimbraTabStopsOf(panel);
  EXPECT_EQ(std::count(stops.begin(), stops.end(), panel->sidewaysScrollArea()), 0) << "the area is no stop of its own";
  ASSERT_EQ(std::count(stops.begin(), stops.end(), panel->unwrappedTextView()), 1);

  QApplication::setActiveWindow(window.get());
  panel->presentationPicker()->segment(PayloadPresentation::hex)->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 8 && QApplication::focusWidget() != panel->unwrappedTextView(); ++i) {
    QWidget* before = QApplication::focusWidget();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), panel->sidewaysScrollArea());
  }
  ASSERT_EQ(QApplication::focusWidget(), panel->unwrappedTextView());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(panel->unwrappedTextView())->text(QAccessible::Name),
            QStringLiteral("响应正文"));
  QTest::keyClick(panel->unwrappedTextView(), Qt::Key_End);
  EXPECT_GT(panel->sidewaysScrollArea()->horizontalScrollBar()->value(), 0) << "the caret scrolled into view";
}

TEST_F(PanelTest, TheSidewaysDumpIsAsTallAsAllItsLinesWhenNothingScrolls) {
  // Ten lines that fit the width: no scroll bar appears whose arrival would resize the area.
  QByteArray body(160, '\0');
  for (int i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 37 % 256);
  auto* panel = show(bodyPayload(response("application/octet-stream", body)), ThreadPoolTaskRunner::shared());
  window->resize(1600, 1000);
  panel->presentationPicker()->segment(PayloadPresentation::hex)->click();
  ASSERT_TRUE(waitUntil([&] {
    return !panel->state().isRendering() && panel->unwrappedTextView()->isLayoutComplete() &&
           panel->unwrappedTextView()->isVisible();
  }));
  QApplication::processEvents();
  const int lines = panel->unwrappedTextView()->sizeHint().height();
  EXPECT_GT(lines, 9 * QFontMetrics(nimbraMonospacedFont(13)).height());
  EXPECT_GE(panel->sidewaysScrollArea()->height(), lines) << "the dump is cut after its first lines";
}

TEST_F(PanelTest, AnSvgWithAnExternalReferenceReadsNoFile) {
  testing::TemporaryFolder folder;
  const std::string probe = (folder / "secret.png").string();
  ASSERT_TRUE(test::writeFile(probe, test::pngImage({8, 8})));
  test::FileReadWatch watch(probe);
  const QByteArray svg = QStringLiteral(
                             R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="40" height="40"><image xlink:href="%1" width="40" height="40"/></svg>)svg")
                             .arg(QString::fromStdString(probe))
                             .toUtf8();
  auto* panel = showRendered(bodyPayload(response("image/svg+xml", svg)));
  ASSERT_FALSE(panel->imageSection()->isHidden());
  EXPECT_FALSE(panel->imageSection()->unavailableNote().isEmpty());
  EXPECT_TRUE(panel->imageSection()->imageView()->currentFrame().isNull());
  panel->grab();
  EXPECT_EQ(watch.take(), 0) << "the SVG preview read a file outside the captured bytes";
}

TEST_F(PanelTest, ATwoFrameGifAnimates) {
  auto* panel = showRendered(bodyPayload(response("image/gif", test::twoFrameGif())));
  ASSERT_FALSE(panel->imageSection()->isHidden());
  EXPECT_TRUE(panel->imageSection()->showsAnimatedBadge());
  const NimbraAnimatedImageView* view = panel->imageSection()->imageView();
  std::set<QRgb> colours;
  ASSERT_TRUE(waitUntil([&] {
    if (!view->currentFrame().isNull()) colours.insert(view->currentFrame().pixel(0, 0) | 0xff000000u);
    return view->framesShown() >= 4 && colours.size() >= 2;
  })) << view->framesShown() << " frames, " << colours.size() << " colours";
}

TEST_F(PanelTest, AHeaderClaimingSixtyThousandSquaredIsRefused) {
  auto* panel = showRendered(bodyPayload(response("image/png", test::pngClaimingSize(60000, 60000, 1 << 16))));
  ASSERT_FALSE(panel->imageSection()->isHidden());
  EXPECT_FALSE(panel->imageSection()->unavailableNote().isEmpty());
  EXPECT_TRUE(panel->imageSection()->sizeText().isEmpty());
  EXPECT_TRUE(panel->state().shownResult()->image->displayImage.isNull());
  EXPECT_EQ(panel->state().shownResult()->image->outcome, DecodedPayloadImage::Outcome::tooLarge);
}

TEST_F(PanelTest, TheImageSectionDescribesThePicture) {
  auto message = response("image/png", test::pngImage({400, 300}), {{"Content-Encoding", "identity"}});
  message->sourceWasTruncated = true;
  auto* panel = showRendered(bodyPayload(message));
  PayloadImagePreviewSection* section = panel->imageSection();
  ASSERT_FALSE(section->isHidden());
  EXPECT_EQ(section->sizeText(), QStringLiteral("400 × 300"));
  EXPECT_FALSE(section->showsAnimatedBadge()) << "only GIF gets the animated badge";
  EXPECT_TRUE(section->showsWarning()) << "a complete body of a stream that was cut short";
  EXPECT_TRUE(PayloadImagePreviewSection::incompleteCaptureWarning().contains(QStringLiteral("2.1 MB")))
      << "the warning names the real cap on kept plaintext, not a fixed 8 MB";
  EXPECT_FALSE(PayloadImagePreviewSection::incompleteCaptureWarning().contains(QStringLiteral("8 MB")));
  EXPECT_TRUE(section->decodingNote().isEmpty());

  // The same body in the text presentation shows text, not the picture.
  panel->presentationPicker()->segment(PayloadPresentation::text)->click();
  ASSERT_TRUE(waitUntil([&] { return !panel->state().isRendering(); }));
  EXPECT_TRUE(section->isHidden());
  EXPECT_FALSE(panel->textView()->isHidden());
}

TEST(PayloadImageFrame, HeightFollowsTheAspectWithinItsBounds) {
  auto decoded = [](int width, int height) {
    DecodedPayloadImage image;
    image.outcome = DecodedPayloadImage::Outcome::decoded;
    image.size = QSize(width, height);
    return image;
  };
  EXPECT_EQ(PayloadImagePreviewSection::frameHeight(decoded(1000, 200)), 190);
  EXPECT_EQ(PayloadImagePreviewSection::frameHeight(decoded(200, 1000)), 320);
  EXPECT_EQ(PayloadImagePreviewSection::frameHeight(decoded(400, 300)), 195);
  EXPECT_EQ(PayloadImagePreviewSection::frameHeight(decoded(500, 500)), 260);
  EXPECT_EQ(PayloadImagePreviewSection::frameHeight(DecodedPayloadImage{}), 240);
}

TEST(NimbraAnimatedImageViewTest, TakesNewBytesOnlyAndFitsThePictureCentred) {
  NimbraAnimatedImageView view(nullptr);
  view.resize(200, 100);
  QImage red(10, 10, QImage::Format_ARGB32);
  red.fill(Qt::red);
  QByteArray first;
  {
    QBuffer buffer(&first);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
  }
  const DecodedPayloadImage decoded = decodePayloadImage(first);
  view.setImage(first, decoded);
  view.setImage(first, decoded);
  EXPECT_EQ(view.imageChanges(), 1) << "the same bytes again change nothing";

  // A small picture is enlarged to the view's height, centred, its aspect kept.
  const QImage shown = view.grab().toImage();
  EXPECT_EQ(QColor(shown.pixel(100, 50)), QColor(Qt::red));
  EXPECT_EQ(QColor(shown.pixel(55, 50)), QColor(Qt::red));
  EXPECT_NE(QColor(shown.pixel(45, 50)), QColor(Qt::red));
  EXPECT_NE(QColor(shown.pixel(155, 50)), QColor(Qt::red));

  // Other bytes of the same length are a new picture; bytes that are no picture leave it empty.
  QByteArray other = first;
  other[other.size() - 1] = static_cast<char>(other.back() ^ 1);
  view.setImage(other, decodePayloadImage(other));
  EXPECT_EQ(view.imageChanges(), 2);
  const QByteArray garbage("not an image at all");
  view.setImage(garbage, decodePayloadImage(garbage));
  EXPECT_TRUE(view.currentFrame().isNull());
  view.setImage(first, decoded);
  EXPECT_FALSE(view.currentFrame().isNull());
}

TEST(PayloadCheckerboard, AlternatesFromTheTopLeftSquare) {
  for (const bool dark : {false, true}) {
    QImage canvas(25, 12, QImage::Format_RGB32);
    canvas.fill(Qt::red);
    QPainter painter(&canvas);
    paintCheckerboard(painter, canvas.rect(), dark);
    painter.end();
    const QRgb first = canvas.pixel(0, 0), second = canvas.pixel(12, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(canvas.pixel(24, 11), first) << "three columns: first, second, first";
    EXPECT_EQ(first == qRgb(255, 255, 255), !dark) << "white only in the light scheme";
    EXPECT_NE(second, qRgb(255, 255, 255));
  }
}

TEST_F(PanelTest, TheSearchBadgeCountsOnlyForAQuery) {
  auto* panel = showRendered(bodyPayload(response("text/plain", "alpha beta alpha ALPHA")));
  EXPECT_TRUE(panel->searchHitBadge()->isHidden());
  panel->setSearchQuery(QStringLiteral("  alpha "));
  ASSERT_TRUE(waitUntil([&] { return !panel->state().isRendering(); }));
  ASSERT_FALSE(panel->searchHitBadge()->isHidden());
  EXPECT_EQ(panel->searchHitBadge()->text(), QStringLiteral("3 处命中"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(panel->searchHitBadge())->text(QAccessible::Name),
            QStringLiteral("搜索内容命中 3 处"));
  panel->setSearchQuery(QStringLiteral("gamma"));
  ASSERT_TRUE(waitUntil([&] { return !panel->state().isRendering(); }));
  EXPECT_TRUE(panel->searchHitBadge()->isHidden()) << "0 matches: no badge";
  panel->setSearchQuery(QStringLiteral("   "));
  EXPECT_TRUE(panel->searchHitBadge()->isHidden());
}

TEST_F(PanelTest, TheSearchBadgeReadsInTheSingularForOneMatch) {
  setInterfaceLanguage("en");
  auto* panel = showRendered(bodyPayload(response("text/plain", "alpha beta beta")));
  const struct {
    const char* query;
    const char* badge;
    const char* name;
  } cases[] = {{"alpha", "1 match", "1 search match in this content"}, {"beta", "2 matches", "2 search matches in this content"}};
  for (const auto& c : cases) {
    panel->setSearchQuery(QString::fromUtf8(c.query));
    ASSERT_TRUE(waitUntil([&] { return !panel->state().isRendering(); }));
    EXPECT_EQ(panel->searchHitBadge()->text(), QString::fromUtf8(c.badge)) << c.query;
    EXPECT_EQ(QAccessible::queryAccessibleInterface(panel->searchHitBadge())->text(QAccessible::Name), QString::fromUtf8(c.name))
        << c.query;
  }
  setInterfaceLanguage("zh-Hans");
}

TEST_F(PanelTest, AGrowingBodyLaysOutOnlyItsNewLines) {
  QByteArray body;
  for (int i = 0; i < 400; ++i) body += "event " + QByteArray::number(i) + ": received\n";
  window->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // the width stays as the text grows
  auto* panel = showRendered(bodyPayload(response("text/plain", body)));
  PayloadTextView* view = panel->textView();
  const std::uint64_t laidOut = view->layoutCount();
  ASSERT_GE(laidOut, 400u);

  // The page hands the same payload again on every refresh, and the copy button's checkmark
  // and the progress indicator change the panel without changing its text.
  panel->setPayload(bodyPayload(response("text/plain", body)));
  panel->copyButton()->click();
  ASSERT_TRUE(waitUntil([&] { return panel->state().didCopy(); }));
  QApplication::processEvents();
  EXPECT_EQ(view->layoutCount(), laidOut) << "nothing new to lay out";

  QByteArray grown = body;
  for (int i = 400; i < 405; ++i) grown += "event " + QByteArray::number(i) + ": received\n";
  panel->setPayload(bodyPayload(response("text/plain", grown)));
  ASSERT_TRUE(waitUntil([&] { return !panel->state().isRendering() && view->text().contains("event 404"); }));
  panel->completeTextLayout();
  EXPECT_LE(view->layoutCount() - laidOut, 6u) << "the five new lines and the open last one";
}

TEST_F(PanelTest, AnotherPresentationShowsPreparingUntilItsOwnResultArrives) {
  QByteArray body;
  for (int i = 0; i < 300; ++i) body += "{\"line\":" + QByteArray::number(i) + "}\n";
  window->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* panel = show(bodyPayload(response("text/plain", body)), manual);
  manual.finishAll();
  panel->completeTextLayout();
  const std::uint64_t sidewaysLaidOut = panel->unwrappedTextView()->layoutCount();

  // The parsed text is not laid out again in the sideways view while the hex render runs.
  panel->presentationPicker()->segment(PayloadPresentation::hex)->click();
  ASSERT_EQ(manual.pending(), 1u);
  EXPECT_FALSE(panel->sidewaysScrollArea()->isHidden());
  EXPECT_EQ(panel->unwrappedTextView()->text(), QStringLiteral("正在准备内容…"));
  panel->completeTextLayout();
  EXPECT_LE(panel->unwrappedTextView()->layoutCount() - sidewaysLaidOut, 1u);

  manual.finishAll();
  EXPECT_TRUE(panel->unwrappedTextView()->text().contains(QStringLiteral("7B 22 6C 69")));
  // Back to parsed comes from the cache and finds its text still laid out.
  const std::uint64_t textLaidOut = panel->textView()->layoutCount();
  panel->presentationPicker()->segment(PayloadPresentation::parsed)->click();
  panel->completeTextLayout();
  EXPECT_EQ(panel->textView()->layoutCount(), textLaidOut);
  EXPECT_TRUE(panel->textView()->text().contains(QStringLiteral("\"line\"")));
}

TEST_F(PanelTest, RawPayloadsHaveNoCopyButtonAndSwitchingBackComesFromTheCache) {
  const DetailPayload raw{"raw-up", "上行原始数据", "arrow.up", 5, DetailPayloadAccent::request,
                          DetailPayloadContent::raw(SharedBytes(std::string_view("hello")), "暂无数据")};
  auto* rawPanel = show(raw, manual);
  EXPECT_TRUE(rawPanel->copyButton()->isHidden());
  manual.finishAll();

  auto* panel = show(bodyPayload(response("application/json", R"({"a":[1,2]})")), manual);
  EXPECT_FALSE(panel->copyButton()->isHidden());
  EXPECT_FALSE(panel->progressIndicator()->isHidden()) << "a render is running";
  manual.finishAll();
  EXPECT_TRUE(panel->progressIndicator()->isHidden());
  panel->presentationPicker()->segment(PayloadPresentation::hex)->click();
  manual.finishAll();
  EXPECT_FALSE(panel->sidewaysScrollArea()->isHidden()) << "hex scrolls sideways instead of wrapping";
  panel->presentationPicker()->segment(PayloadPresentation::parsed)->click();
  EXPECT_EQ(manual.pending(), 0u);
  EXPECT_TRUE(panel->progressIndicator()->isHidden()) << "a cache hit shows no progress";
  EXPECT_FALSE(panel->textView()->isHidden());
  EXPECT_TRUE(panel->textView()->text().contains(QStringLiteral("\"a\"")));
}

TEST_F(PanelTest, TheHeaderTableHasARowPerHeaderAndDividersBetween) {
  auto message = response("", "");
  for (int count : {0, 1, 3}) {
    message->headers.clear();
    for (int i = 0; i < count; ++i) message->headers.push_back({"Same", "value"});
    HeaderParameterTable table(nullptr);
    table.setMessage(message, DetailPayloadAccent::response);
    EXPECT_EQ(table.rowCount(), count);
    EXPECT_EQ(table.dividerCount(), std::max(0, count - 1));
    EXPECT_EQ(table.caption(), QStringLiteral("标头参数 · %1 项").arg(count));
  }
}

TEST_F(PanelTest, TheBase64BlockShowsTheTextAroundTheRun) {
  std::string run;
  while (run.size() < 96) run += "QUJD";
  run[0] = '1';
  auto* panel = showRendered(bodyPayload(response("text/plain", QByteArray::fromStdString("Token:\n\n" + run + "\n\nend"))));
  ASSERT_FALSE(panel->base64Block()->isHidden());
  EXPECT_EQ(panel->base64Block()->leadingView()->text(), QStringLiteral("Token:"));
  EXPECT_EQ(panel->base64Block()->trailingView()->text(), QStringLiteral("end"));
  EXPECT_EQ(panel->base64Block()->decodedSizeText(), QStringLiteral("解码后 ") + formatByteCount(72));
  // Each text of the block is named as the panel's text is, never by the text it holds.
  const auto name = [](const QWidget* view) {
    return QAccessible::queryAccessibleInterface(const_cast<QWidget*>(view))->text(QAccessible::Name);
  };
  EXPECT_EQ(name(panel->base64Block()->leadingView()), QStringLiteral("响应正文"));
  EXPECT_EQ(name(panel->base64Block()->trailingView()), QStringLiteral("响应正文"));
  EXPECT_EQ(name(panel->base64Block()->encodedView()), QStringLiteral("Base64 文本"));
  panel->presentationPicker()->segment(PayloadPresentation::text)->click();
  ASSERT_TRUE(waitUntil([&] { return !panel->state().isRendering(); }));
  EXPECT_TRUE(panel->base64Block()->isHidden()) << "the text presentation shows plain text";
}

TEST_F(PanelTest, FollowsTheColourSchemeAndTheInterfaceLanguage) {
  auto* panel = show(bodyPayload(response("application/json", R"({"a":1})")), manual);
  manual.finishAll();
  EXPECT_FALSE(panel->state().makeRenderRequest().usesDarkAppearance);
  NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::dark);
  EXPECT_TRUE(panel->state().makeRenderRequest().usesDarkAppearance);
  manual.finishAll();
  NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::system);

  setInterfaceLanguage("en");
  QApplication::processEvents();
  EXPECT_EQ(panel->presentationPicker()->segment(PayloadPresentation::parsed)->text(), QStringLiteral("Parsed"));
  EXPECT_EQ(panel->state().makeRenderRequest().language, "en");
  EXPECT_EQ(manual.pending(), 1u) << "texts of the render are in the interface language: it renders again";
  manual.finishAll();
  setInterfaceLanguage("zh-Hans");
  QApplication::processEvents();
  EXPECT_EQ(panel->presentationPicker()->segment(PayloadPresentation::parsed)->text(), QStringLiteral("解析"));
  manual.finishAll();
}

TEST_F(PanelTest, EveryControlAndReadablePartHasANameAndRole) {
  auto* panel = show(bodyPayload(response("text/plain", "alpha")), manual);
  panel->setSearchQuery(QStringLiteral("alpha"));
  manual.finishAll();
  auto name = [](QWidget* widget) { return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name); };
  auto role = [](QWidget* widget) { return QAccessible::queryAccessibleInterface(widget)->role(); };
  EXPECT_EQ(name(panel->copyButton()), QStringLiteral("复制当前显示内容"));
  EXPECT_EQ(role(panel->copyButton()), QAccessible::Button);
  EXPECT_EQ(name(panel->presentationPicker()->segment(PayloadPresentation::hex)), QStringLiteral("Hex"));
  EXPECT_EQ(name(panel->searchHitBadge()), QStringLiteral("搜索内容命中 1 处"));
  EXPECT_EQ(role(panel->textView()), QAccessible::EditableText);
  EXPECT_EQ(name(panel->textView()), QStringLiteral("响应正文"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(panel->textView())->text(QAccessible::Value), QStringLiteral("alpha"));
  EXPECT_EQ(name(panel), QStringLiteral("响应正文"));
}

TEST(PayloadTextViewTest, LaysOutInStepsAndCopiesItsSelection) {
  PayloadTextView view;
  view.resize(600, 400);
  QString text;
  for (int i = 0; i < 3000; ++i) text += QStringLiteral("line %1 of a long payload text\n").arg(i);
  PreparedText prepared;
  prepared.text = text;
  prepared.runs = {{0, static_cast<int>(text.size()), {}}};
  view.setText(prepared);
  EXPECT_FALSE(view.isLayoutComplete()) << "a long text is not laid out in one go";
  ASSERT_TRUE(waitUntil([&] { return view.isLayoutComplete(); }));
  EXPECT_GT(view.sizeHint().height(), 3000 * 13);
  view.selectAll();
  EXPECT_EQ(view.selectedText(), text);
  auto* accessible = QAccessible::queryAccessibleInterface(&view);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::EditableText);
  EXPECT_EQ(accessible->text(QAccessible::Value), text);
}


// Assistive technology reads the view as read-only text: its characters as drawn, its selection
// (which it may also set), and where each character is.
TEST(PayloadTextViewTest, ReadsAsReadOnlyTextThroughTheAccessibilityInterface) {
  const QString text = QStringLiteral("first line\nsecond ") + QChar(0x202E) + QStringLiteral("line");
  PayloadTextView view;
  view.resize(400, 200);
  view.setText(PreparedText{text, {{0, static_cast<int>(text.size()), {}}}});
  view.completeLayout();
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
  QAccessibleTextInterface* readable = accessible->textInterface();
  ASSERT_NE(readable, nullptr);
  EXPECT_TRUE(accessible->state().readOnly);
  const QString shown = QStringLiteral("first line\nsecond ") + QChar(0xFFFD) + QStringLiteral("line");
  EXPECT_EQ(readable->characterCount(), text.size());
  EXPECT_EQ(readable->text(0, readable->characterCount()), shown);
  EXPECT_EQ(accessible->text(QAccessible::Name), shown) << "unnamed, it is named by its text, as a label is";
  view.setAccessibleName(QStringLiteral("响应体"));
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("响应体"));

  readable->setSelection(0, 6, 10);
  EXPECT_EQ(view.selectedText(), QStringLiteral("line"));
  int begin = -1, end = -1;
  readable->selection(0, &begin, &end);
  EXPECT_EQ(std::make_pair(begin, end), std::make_pair(6, 10));
  EXPECT_EQ(readable->selectionCount(), 1);
  readable->removeSelection(0);
  EXPECT_EQ(readable->selectionCount(), 0);

  for (int offset : {0, 4, 11, 18, 20}) {
    const QRect character = readable->characterRect(offset);
    ASSERT_FALSE(character.isEmpty()) << offset;
    EXPECT_EQ(readable->offsetAtPoint(QPoint(character.left() + 1, character.center().y())), offset) << offset;
  }
  EXPECT_GT(readable->characterRect(11).top(), readable->characterRect(4).top()) << "the second line lies below";
}

// Lines "line N of a long payload text", each its own run, alternating between two styles.
PreparedText numberedLines(int count, std::vector<int> restyledLines = {}) {
  PreparedText prepared;
  for (int i = 0; i < count; ++i) {
    const QString line = QStringLiteral("line %1 of a long payload text\n").arg(i);
    PayloadTextStyle style{i % 2 ? PayloadTextRole::accent : PayloadTextRole::primaryText, PayloadTextWeight::regular};
    if (std::find(restyledLines.begin(), restyledLines.end(), i) != restyledLines.end()) style = kSearchMatchStyle;
    prepared.runs.push_back({static_cast<int>(prepared.text.size()), static_cast<int>(line.size()), style});
    prepared.text += line;
  }
  return prepared;
}

PreparedText withTail(PreparedText prepared, const QString& tail) {
  prepared.runs.push_back({static_cast<int>(prepared.text.size()), static_cast<int>(tail.size()), {}});
  prepared.text += tail;
  return prepared;
}

// The tail continues the last run, as highlighting does when a plain text grows.
PreparedText withLastRunExtended(PreparedText prepared, const QString& tail) {
  prepared.runs.back().length += static_cast<int>(tail.size());
  prepared.text += tail;
  return prepared;
}

// Each line split into two runs of its style: other runs, the same styles.
PreparedText withRunsSplit(PreparedText prepared) {
  std::vector<PreparedText::Run> runs;
  for (const auto& run : prepared.runs) {
    const int half = run.length / 2;
    runs.push_back({run.begin, half, run.style});
    runs.push_back({run.begin + half, run.length - half, run.style});
  }
  prepared.runs = std::move(runs);
  return prepared;
}

// Formats that tell every style apart, in colour and weight.
QTextCharFormat distinctFormat(const PayloadTextStyle& style) {
  QTextCharFormat format;
  if (style == kSearchMatchStyle) {
    format.setForeground(QColor(200, 40, 40));
    format.setFontWeight(QFont::Bold);
  } else if (style.role == PayloadTextRole::accent) {
    format.setForeground(QColor(40, 40, 200));
  }
  return format;
}

QImage paintedRows(PayloadTextView& view, int top, int height) {
  QImage image(view.width(), height, QImage::Format_ARGB32);
  image.fill(Qt::white);
  view.render(&image, QPoint(), QRegion(0, top, view.width(), height));
  return image;
}

TEST(PayloadTextViewTest, NewTextLaysOutOnlyTheLinesAfterItsFirstChange) {
  constexpr int kLines = 3000;  // plus the empty line after the last line break
  QString tenLines;
  for (int i = 0; i < 10; ++i) tenLines += QStringLiteral("appended line %1\n").arg(i);
  PreparedText changedFirst = numberedLines(kLines);
  changedFirst.text[0] = u'L';
  struct Case {
    const char* name;
    PreparedText next;
    std::uint64_t fewest, most;  // lines laid out again
  };
  const Case cases[] = {
      {"equal text and styles", numberedLines(kLines), 0, 0},
      {"ten lines appended", withTail(numberedLines(kLines), tenLines), 10, 11},
      {"characters appended to the open last line", withTail(numberedLines(kLines), QStringLiteral("tail")), 1, 1},
      {"lines appended in the last line's style", withLastRunExtended(numberedLines(kLines), tenLines), 10, 11},
      {"last ten lines removed", numberedLines(kLines - 10), 1, 1},
      {"one line restyled halfway", numberedLines(kLines, {1500}), 1, 1},
      {"search matches on the first, a middle and the last line", numberedLines(kLines, {0, 1200, kLines - 1}), 3, 3},
      {"the same styles in other runs", withRunsSplit(numberedLines(kLines)), 0, 0},
      {"first character changed", changedFirst, kLines + 1, kLines + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayloadTextView view;
    view.setStyleFormats(distinctFormat);
    view.resize(600, 400);
    view.setText(numberedLines(kLines));
    view.completeLayout();
    const std::uint64_t before = view.layoutCount();
    view.setText(c.next);
    view.completeLayout();
    const std::uint64_t relaid = view.layoutCount() - before;
    EXPECT_GE(relaid, c.fewest);
    EXPECT_LE(relaid, c.most);

    // What the kept lines and the new ones add up to is what a fresh view shows.
    PayloadTextView fresh;
    fresh.setStyleFormats(distinctFormat);
    fresh.resize(600, 400);
    fresh.setText(c.next);
    fresh.completeLayout();
    EXPECT_EQ(view.text(), c.next.text);
    EXPECT_EQ(view.sizeHint(), fresh.sizeHint());
    const int bottom = view.sizeHint().height();
    for (int top : {0, bottom / 2 - 200, bottom - 400})
      EXPECT_EQ(paintedRows(view, top, 400), paintedRows(fresh, top, 400)) << "rows from " << top;
  }
}

TEST(PayloadTextViewTest, KeepsScrollPositionAndSelectionWhenTheTextGrowsOrStaysTheSame) {
  QScrollArea area;
  area.setWidgetResizable(true);
  area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // the width stays as the text grows
  auto* view = new PayloadTextView;
  area.setWidget(view);
  area.resize(600, 400);
  area.show();
  view->setText(numberedLines(3000));
  QApplication::processEvents();
  view->completeLayout();
  area.verticalScrollBar()->setValue(20000);
  QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(5, 20005));
  QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(200, 20100));
  const QString selected = view->selectedText();
  ASSERT_FALSE(selected.isEmpty());

  for (const PreparedText& next : {numberedLines(3000), withTail(numberedLines(3000), QStringLiteral("more\n"))}) {
    const std::uint64_t before = view->layoutCount();
    view->setText(next);
    EXPECT_TRUE(waitUntil([&] { return view->isLayoutComplete(); }));
    QApplication::processEvents();
    EXPECT_EQ(area.verticalScrollBar()->value(), 20000);
    EXPECT_EQ(view->selectedText(), selected);
    EXPECT_LE(view->layoutCount() - before, 2u);
  }
  // A change inside the selection drops it.
  view->setText(numberedLines(3000, {0}));
  EXPECT_TRUE(view->selectedText().isEmpty());
}

}  // namespace
}  // namespace nimbra
