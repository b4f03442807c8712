#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/kit/NimbraFonts.h"
#include "ui/sessions/payload/HeaderRowsView.h"
#include "ui/sessions/payload/PayloadTextColors.h"
#include "ui/sessions/payload/PayloadTextFocus.h"
#include "ui/sessions/payload/PayloadTextView.h"

namespace nimbra {
namespace {

std::shared_ptr<NimbraHTTPMessage> headed(std::vector<NimbraHTTPHeader> headers) {
  auto message = std::make_shared<NimbraHTTPMessage>();
  message->kind = NimbraHTTPMessage::Kind::response;
  message->startLine = "HTTP/1.1 200 OK";
  message->headers = std::move(headers);
  return message;
}

bool waitUntil(const std::function<bool()>& condition) {
  QElapsedTimer clock;
  clock.start();
  while (!condition() && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return condition();
}

PreparedText prepared(const std::string& text, PayloadTextStyle style) {
  return PreparedText::from(highlightedText(text, style, {}));
}

// The value column: what the name column and the space beside it leave, less the focus ring's
// room at the end.
constexpr int kValueColumnInset = HeaderRowsView::kNameColumnWidth + HeaderRowsView::kColumnSpacing + kPayloadFocusMargin;

// The height a header row had when it was two text views side by side: the name, padded, at
// most two lines in its 154-wide column; the value in the rest, moved down to the name's
// baseline; the row padded above and below. The painted rows keep exactly this.
int textViewRowHeight(const NimbraHTTPHeader& header, int width) {
  const auto formats = payloadStyleFormats(DetailPayloadAccent::response);
  PayloadTextView name;
  name.setBaseFont(nimbraMonospacedFont(12));
  name.setStyleFormats(formats);
  name.setMaximumLineCount(2);
  name.setContentsMargins(0, 5, 0, 5);
  name.setFixedWidth(154);
  name.setText(prepared(header.name, {PayloadTextRole::accent, PayloadTextWeight::semibold}));
  name.completeLayout();
  PayloadTextView value;
  value.setBaseFont(nimbraMonospacedFont(13));
  value.setStyleFormats(formats);
  value.setLineSpacing(2);
  const int shift =
      5 + QFontMetrics(nimbraMonospacedFont(12)).ascent() - QFontMetrics(nimbraMonospacedFont(13)).ascent();
  value.setContentsMargins(0, std::max(0, shift), 0, 0);
  value.resize(width - kValueColumnInset, 100);
  value.setText(prepared(header.value, {PayloadTextRole::primaryText, PayloadTextWeight::regular}));
  value.completeLayout();
  return 7 + std::max(name.heightForWidth(154), value.heightForWidth(width - kValueColumnInset)) + 7;
}

TEST(HeaderRowsViewTest, RowsKeepTheHeightsAndPlacesOfTheTextViewsTheyReplace) {
  for (const int width : {700, 420}) {
    SCOPED_TRACE(width);
    // The longest plain value that still fits on one line, and one character more.
    const qreal advance = QFontMetricsF(nimbraMonospacedFont(13)).horizontalAdvance(QLatin1Char('0'));
    const int fitting = static_cast<int>((width - kValueColumnInset - 1) / advance);
    const std::vector<NimbraHTTPHeader> headers{
        {"Content-Type", "application/json"},
        {"X-Empty", ""},
        {"X-A-Very-Long-Header-Name-That-Wraps-Onto-A-Second-Line-And-Is-Cut-Off-After-It", "v"},
        {"X-Fits", std::string(static_cast<std::size_t>(fitting), 'a')},
        {"X-One-More", std::string(static_cast<std::size_t>(fitting + 1), 'a')},
        {"X-Words", "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma"},
        {"X-Chinese", "每日特价商品列表，每日特价商品列表，每日特价商品列表，每日特价商品列表"},
        {"X-Tab", "before\tafter"},
        {"X-Override", "ok\xE2\x80\xAE" "exe.txt"},
    };
    HeaderRowsView view;
    view.setStyleFormats(payloadStyleFormats(DetailPayloadAccent::response));
    view.resize(width, 400);
    view.setMessage(headed(headers));
    view.completeLayout();
    int top = 0;
    for (std::size_t i = 0; i < headers.size(); ++i) {
      SCOPED_TRACE(headers[i].name);
      const QRect row = view.rowRect(static_cast<int>(i));
      EXPECT_EQ(row.top(), top);
      EXPECT_EQ(row.height(), textViewRowHeight(headers[i], width));
      top = row.bottom() + 1 + 1;  // the divider
    }
    EXPECT_EQ(view.sizeHint().height(), top - 1);
    EXPECT_EQ(view.heightForWidth(width), top - 1);
  }
}

TEST(HeaderRowsViewTest, TwentyThousandHeadersLayOutOnlyWhatIsOnScreenAndStayReachable) {
  std::vector<NimbraHTTPHeader> headers;
  for (int i = 0; i < 20000; ++i) {
    std::string value = "hop " + std::to_string(i);
    if (i % 40 == 0) value += std::string(300, 'x') + " end";  // wraps: measured in steps
    headers.push_back({"X-Trace-" + std::to_string(i), value});
  }
  QScrollArea area;
  area.setWidgetResizable(true);
  area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* view = new HeaderRowsView;
  view->setStyleFormats(payloadStyleFormats(DetailPayloadAccent::response));
  area.setWidget(view);
  area.resize(900, 700);
  area.show();
  view->setMessage(headed(std::move(headers)));
  QApplication::processEvents();
  area.viewport()->grab();

  EXPECT_EQ(view->rowCount(), 20000);
  EXPECT_EQ(view->dividerCount(), 19999);
  EXPECT_TRUE(view->findChildren<QWidget*>().isEmpty()) << "no widget for a row";
  EXPECT_LT(view->layoutCount(), 100u) << "only the rows on screen are laid out";
  EXPECT_FALSE(view->isLayoutComplete()) << "the wrapping rows are measured between events";
  ASSERT_TRUE(waitUntil([&] { return view->isLayoutComplete(); }));
  EXPECT_LT(view->layoutCount(), 700u) << "one-line plain rows are measured without a layout";
  EXPECT_LE(view->keptLayoutCount(), 400u) << "lines of rows far from the screen are let go";

  // The last header is reached by scrolling, and drawn by laying out only the rows around it.
  const std::uint64_t before = view->layoutCount();
  area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
  QApplication::processEvents();
  area.viewport()->grab();
  EXPECT_EQ(view->rowAt(view->height() - 1), 19999);
  EXPECT_LE(view->rowRect(19999).bottom(), view->height());
  EXPECT_LT(view->layoutCount() - before, 100u);
  EXPECT_EQ(view->shownValue(19999), QStringLiteral("hop 19999"));

  QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(view)->tableInterface();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rowCount(), 20000);
  EXPECT_EQ(table->columnCount(), 2);
  EXPECT_EQ(table->cellAt(19999, 0)->text(QAccessible::Name), QStringLiteral("X-Trace-19999"));
  EXPECT_EQ(table->cellAt(19999, 1)->text(QAccessible::Name), QStringLiteral("hop 19999"));

  // New headers replace every row (and the cells that stood for them).
  QAccessibleInterface* oldCell = table->cellAt(0, 1);
  view->setMessage(headed({{"Only", "one"}}));
  EXPECT_EQ(view->rowCount(), 1);
  EXPECT_EQ(view->dividerCount(), 0);
  EXPECT_EQ(table->rowCount(), 1);
  EXPECT_EQ(table->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("one"));
  EXPECT_NE(table->cellAt(0, 1), oldCell);
}

TEST(HeaderRowsViewTest, ValuesAreSelectedAndCopiedAsCapturedWhileNamesAreNot) {
  const std::string captured = "ok\xE2\x80\xAE" "exe.txt";
  HeaderRowsView view;
  view.setStyleFormats(payloadStyleFormats(DetailPayloadAccent::request));
  view.resize(700, 200);
  view.setMessage(headed({{"X-Note", captured}, {"Accept", "application/json"}}));
  view.show();
  QApplication::processEvents();

  const QRect value = view.valueRect(0);
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(value.left() + 1, value.top() + 8));
  QTest::mouseClick(&view, Qt::LeftButton, Qt::ShiftModifier, QPoint(value.right() - 1, value.top() + 8));
  EXPECT_EQ(view.selectedText(), QString::fromStdString(captured));
  QTest::keySequence(&view, QKeySequence::Copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(captured)) << "a copy is what was captured";

  QTest::mouseClick(&view, Qt::LeftButton, {}, view.nameRect(1).center());
  EXPECT_TRUE(view.selectedText().isEmpty()) << "a name takes no selection";

  const qreal advance = QFontMetricsF(nimbraMonospacedFont(13)).horizontalAdvance(QLatin1Char('0'));
  const QRect second = view.valueRect(1);
  QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(second.left() + static_cast<int>(3.5 * advance), second.top() + 8));
  EXPECT_EQ(view.selectedText(), QStringLiteral("application"));
}

QImage painted(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  widget.render(&image);
  return image;
}

// What is drawn for a control or a character that would reorder captured text is the placeholder
// itself: without it, "abc" then a right-to-left override then "def" would read "abcfed".
TEST(CapturedTextDisplayTest, TextViewsAndHeaderRowsDrawPlaceholdersForHiddenCharacters) {
  const QString placeholder(QChar(0xFFFD));
  const QString captured = QStringLiteral("abc") + QChar(0x202E) + QStringLiteral("def") + QChar(0x0007) +
                           QStringLiteral("g") + QChar(0x2066) + QStringLiteral("h");
  const QString shown = QStringLiteral("abc") + placeholder + QStringLiteral("def") + placeholder +
                        QStringLiteral("g") + placeholder + QStringLiteral("h");
  const auto textView = [](const QString& text) {
    PayloadTextView view;
    view.resize(400, 60);
    view.setText(PreparedText{text, {{0, static_cast<int>(text.size()), {}}}});
    view.completeLayout();
    return painted(view);
  };
  EXPECT_EQ(textView(captured), textView(shown));
  EXPECT_NE(textView(captured), textView(QStringLiteral("abcfed")));

  const auto headerRows = [](const QString& text) {
    HeaderRowsView view;
    view.resize(500, 60);
    view.setMessage(headed({{text.toStdString(), text.toStdString()}}));
    view.completeLayout();
    return painted(view);
  };
  EXPECT_EQ(headerRows(captured), headerRows(shown));
}

}  // namespace
}  // namespace nimbra
