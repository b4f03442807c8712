#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QFontMetricsF>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "localization/Localization.h"
#include "tests/ui/sessions/SessionBuilder.h"
#include "ui/kit/NimbraByteCount.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraMotion.h"
#include "ui/sessions/SessionFilterButton.h"
#include "ui/sessions/SessionListColumns.h"
#include "ui/sessions/SessionListTitleBlock.h"
#include "ui/sessions/SessionOverview.h"
#include "ui/sessions/SessionsView.h"
#include "ui/sessions/SessionTimeText.h"
#include "ui/sessions/StatusCodeColor.h"
#include "ui/sessions/TransactionNavigatorCard.h"
#include "ui/sessions/payload/DisplaySafeText.h"
#include "ui/sessions/payload/PayloadProgressIndicator.h"
#include "ui/sessions/payload/PayloadTextView.h"
#include "ui/kit/NimbraButton.h"

namespace nimbra {
namespace {

TEST(StatusCodeColor, MarksEveryCodeOutsideSuccessAndRedirectInCoral) {
  const std::vector<std::optional<std::string>> green{"200", "204", "301", "399", "+302", std::nullopt, "", "OK",
                                                      "2 00", "20x", "99999999999999999999", "+", "-"};
  const std::vector<std::optional<std::string>> coral{"199", "400", "404", "500", "-200", "0", "1000",
                                                      "-9223372036854775808"};
  for (const auto& text : green) {
    const std::optional<std::string_view> code = text ? std::optional<std::string_view>(*text) : std::nullopt;
    EXPECT_EQ(statusCodeColor(code), nimbraGreen()) << text.value_or("(none)");
  }
  for (const auto& text : coral) EXPECT_EQ(statusCodeColor(std::string_view(*text)), nimbraCoral()) << *text;
}

// A captured name can neither reorder a row nor break it: control characters, bidirectional
// embeddings, overrides and isolates and the line and paragraph separators show as U+FFFD,
// malformed UTF-8 likewise. Everything else is shown as written, in particular what ordinary
// text needs to be read right: joiners, soft hyphens, word joiners, variation selectors and tag
// sequences.
TEST(SessionDisplayText, ShowsOnlyControlsAndReorderingCharactersAsPlaceholders) {
  const QString replacement(QChar(0xFFFD));
  struct Case {
    std::string captured;
    QString shown;  // empty: as written
  };
  const std::vector<Case> cases{
      {"example.test", {}},
      // Persian "I want": the non-joiner keeps the prefix apart from the verb.
      {"\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xAE\xD9\x88\xD8\xA7\xD9\x87\xD9\x85", {}},
      // Emoji sequences joined by U+200D: a technologist, a family.
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", {}},
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", {}},
      // The flags of England and Scotland: a black flag, tag letters, a cancel tag.
      {"\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF", {}},
      {"\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xB3\xF3\xA0\x81\xA3\xF3\xA0\x81\xB4\xF3\xA0\x81\xBF", {}},
      {"Sil\xC2\xAD" "ben\xC2\xAD" "tren\xC2\xAD" "nung", {}},   // soft hyphens
      {"no\xE2\x81\xA0" "break", {}},                             // word joiner
      {"\xE2\x9D\xA4\xEF\xB8\x8F text\xEF\xB8\x8E", {}},          // variation selectors
      {"zero\xE2\x80\x8Bwidth", {}},
      {"x\xE2\x80\x8Fy al\xD8\x9Cm", {}},  // marks set no direction of their own
      {"\xEF\xBB\xBF" "bom", QChar(0xFEFF) + QStringLiteral("bom")},  // kept, where a plain read drops it
      {"\xE4\xB8\xAD\xE6\x96\x87\xE5\x9F\x9F\xE5\x90\x8D.\xE6\xB5\x8B\xE8\xAF\x95", {}},
      {"\xEF\xAC\x81 caf\xC3\xA9 \xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA", {}},
      {"evil\xE2\x80\xAEtset.com", QStringLiteral("evil") + replacement + QStringLiteral("tset.com")},  // U+202E
      {"\xE2\x80\xAA" "a\xE2\x80\xAB" "b\xE2\x80\xAC" "c\xE2\x80\xAD",
       replacement + QStringLiteral("a") + replacement + QStringLiteral("b") + replacement + QStringLiteral("c") +
           replacement},
      {"a\xE2\x81\xA6" "b\xE2\x81\xA7" "c\xE2\x81\xA8" "d\xE2\x81\xA9",
       QStringLiteral("a") + replacement + QStringLiteral("b") + replacement + QStringLiteral("c") + replacement +
           QStringLiteral("d") + replacement},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9para", QStringLiteral("line") + replacement + QStringLiteral("sep") + replacement +
                                                 QStringLiteral("para")},
      {"bell\x07", QStringLiteral("bell") + replacement},
      {"line\r\nbreak\ttab", QStringLiteral("line") + replacement + replacement + QStringLiteral("break") + replacement +
                                 QStringLiteral("tab")},
      {std::string("nul\0x", 5), QStringLiteral("nul") + replacement + QStringLiteral("x")},
      {"del\x7F" "c1\xC2\x85", QStringLiteral("del") + replacement + QStringLiteral("c1") + replacement},
      {"bad\xFF", QStringLiteral("bad") + replacement},
      {"cut\xE2\x80", QStringLiteral("cut") + replacement + replacement},  // a character cut off at the end
  };
  for (const auto& c : cases) {
    const QString expected = c.shown.isEmpty() ? QString::fromUtf8(c.captured.data(), static_cast<qsizetype>(c.captured.size()))
                                               : c.shown;
    EXPECT_EQ(displaySafeText(c.captured), expected) << c.captured;
  }
}

// Views that show lines keep line breaks and tabs, header values keep tabs; every placeholder
// stands for one UTF-16 unit, so a position in the shown text is the same in the captured one.
TEST(SessionDisplayText, KeepsTheControlsAViewShowsAndEveryPosition) {
  const QString replacement(QChar(0xFFFD));
  const QString captured = QStringLiteral("a\tb\r\nc") + QChar(0x202E) + QStringLiteral("d\x1B");
  struct Case {
    KeptControls kept;
    QString shown;
  };
  const Case cases[] = {
      {KeptControls::none, QStringLiteral("a") + replacement + QStringLiteral("b") + replacement + replacement +
                               QStringLiteral("c") + replacement + QStringLiteral("d") + replacement},
      {KeptControls::tabs, QStringLiteral("a\tb") + replacement + replacement + QStringLiteral("c") + replacement +
                               QStringLiteral("d") + replacement},
      {KeptControls::tabsAndLineBreaks,
       QStringLiteral("a\tb\r\nc") + replacement + QStringLiteral("d") + replacement},
  };
  for (const Case& c : cases) {
    QString shown = captured;
    makeDisplaySafe(shown, c.kept);
    EXPECT_EQ(shown, c.shown) << static_cast<int>(c.kept);
    EXPECT_EQ(shown.size(), captured.size());
  }
}

TEST(SessionsLayout, SplitsTheAreaBetweenListAndDetail) {
  EXPECT_EQ(SessionsView::listWidth(1000), 400);
  EXPECT_EQ(SessionsView::listWidth(1200), 456);
  EXPECT_EQ(SessionsView::listWidth(1300), 485);
  EXPECT_EQ(SessionsView::listWidth(2400), 485);
  EXPECT_FALSE(SessionsView::isWideDetail(1050));
  EXPECT_TRUE(SessionsView::isWideDetail(1051));
}

TEST(SessionsLayout, WidensSizeAndTimeColumnsForEnglishAndTheTimeForKorean) {
  const QRect row(0, 0, 485, 70);
  for (const char* language : {"zh-Hans", "ja", "ko"}) {
    const auto columns = SessionListColumns::layout(row, language);
    EXPECT_EQ(columns.size.width(), 58) << language;
    EXPECT_EQ(columns.time.width(), std::string_view(language) == "ko" ? 88 : 68) << language;
  }
  const auto english = SessionListColumns::layout(row, "en");
  EXPECT_EQ(english.size.width(), 70);
  EXPECT_EQ(english.time.width(), 88);
  EXPECT_EQ(english.direction, QRect(14, 0, 20, 70));
  EXPECT_EQ(english.time.right(), 485 - 14 - 1);
  EXPECT_EQ(english.protocol.width(), 100);
  EXPECT_EQ(english.address.left(), 14 + 20 + 8);
  EXPECT_EQ(english.address.right() + 1 + 8, english.protocol.left());
}

// A row's time of day is drawn at its full size (never shrunk), so the widest one must fit.
TEST(SessionsLayout, TheTimeOfDayFitsItsColumnInEveryLanguage) {
  const QRect row(0, 0, SessionsView::kMinimumListWidth, 70);
  const QFontMetricsF metrics(nimbraMonospacedFont(11));
  for (const char* language : {"zh-Hans", "en", "ja", "ko"}) {
    const int width = SessionListColumns::layout(row, language).time.width();
    for (const QTime time : {QTime(10, 58, 58), QTime(22, 58, 58)}) {
      const QDateTime local(QDate(2026, 9, 21), time);
      const QString text =
          sessionTimeOfDayText(dateFromTimeIntervalSince1970(static_cast<double>(local.toSecsSinceEpoch())), language);
      EXPECT_LE(metrics.horizontalAdvance(text), width) << language << " " << text.toStdString();
    }
  }
}

TEST(SessionListTitle, CountsInPlainDigitsInEveryLanguage) {
  SessionListTitleBlock title(nullptr);
  for (const char* language : {"zh-Hans", "en", "ja", "ko"}) {
    setInterfaceLanguage(language);
    title.refresh(1000, false, false, "全部");
    EXPECT_TRUE(title.countLabel()->text().contains(QStringLiteral("1000"))) << title.countLabel()->text().toStdString();
  }
  setInterfaceLanguage("en");
  title.refresh(0, true, true, "HTTP");
  EXPECT_EQ(title.countLabel()->text(), QStringLiteral("0 results"));
  EXPECT_TRUE(title.busyIndicator()->isVisibleTo(&title));
  EXPECT_TRUE(title.filterButtons()[1]->isSelected());
  EXPECT_EQ(title.filterButtons()[3]->text(), QStringLiteral("HTTPS Plaintext"));
  setInterfaceLanguage("zh-Hans");
}

TEST(SessionListTitle, ACountOfOneReadsInTheSingularInEnglish) {
  SessionListTitleBlock title(nullptr);
  setInterfaceLanguage("en");
  const struct {
    std::size_t count;
    bool searching;
    const char* expected;
  } cases[] = {{1, false, "1 connection"}, {2, false, "2 connections"}, {1, true, "1 result"}, {2, true, "2 results"}};
  for (const auto& c : cases) {
    title.refresh(c.count, c.searching, false, "全部");
    EXPECT_EQ(title.countLabel()->text(), QString::fromUtf8(c.expected)) << c.count << " " << c.searching;
  }
  setInterfaceLanguage("zh-Hans");
  title.refresh(1, false, false, "全部");
  EXPECT_EQ(title.countLabel()->text(), QStringLiteral("1 个连接"));
}

// The filter bar spans the block: the first button at the leading margin, the last at the
// trailing one, the gaps between them equal, in every language and list width.
TEST(SessionListTitle, SpreadsTheFilterButtonsWithEqualGaps) {
  for (const char* language : {"zh-Hans", "en", "ja", "ko"}) {
    setInterfaceLanguage(language);
    for (const int width : {SessionsView::kMinimumListWidth, SessionsView::kMaximumListWidth}) {
      SCOPED_TRACE(std::string(language) + " " + std::to_string(width));
      SessionListTitleBlock title(nullptr);
      title.refresh(3, false, false, "全部");
      title.resize(width, title.height());
      title.show();
      QApplication::processEvents();
      const auto& buttons = title.filterButtons();
      EXPECT_EQ(buttons.front()->mapTo(&title, QPoint(0, 0)).x(), 16);
      EXPECT_EQ(buttons.back()->mapTo(&title, QPoint(buttons.back()->width() - 1, 0)).x(), width - 16 - 1);
      std::vector<int> gaps;
      for (std::size_t i = 1; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->width(), buttons[i]->sizeHint().width()) << "button " << i << " keeps its width";
        gaps.push_back(buttons[i]->geometry().left() - buttons[i - 1]->geometry().right() - 1);
      }
      const auto [narrowest, widest] = std::minmax_element(gaps.begin(), gaps.end());
      EXPECT_GE(*narrowest, 6);
      EXPECT_LE(*widest - *narrowest, 1) << "gaps " << gaps[0] << ", " << gaps[1] << ", " << gaps[2];
    }
  }
  setInterfaceLanguage("zh-Hans");
}

// A screen reader places a radio button among its parent's children ("全部 1 of 4"): the four
// filters are alone there, the title, the count and the spinner beside them elsewhere.
TEST(SessionListTitle, EachFilterIsToldAtItsPlaceAmongTheFour) {
  SessionListTitleBlock title(nullptr);
  title.refresh(40, false, true, "全部");
  title.show();
  QApplication::processEvents();
  const auto& buttons = title.filterButtons();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    QAccessibleInterface* filter = QAccessible::queryAccessibleInterface(buttons[i]);
    ASSERT_EQ(filter->role(), QAccessible::RadioButton);
    QAccessibleInterface* group = filter->parent();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->childCount(), static_cast<int>(buttons.size())) << filter->text(QAccessible::Name).toStdString();
    EXPECT_EQ(group->indexOfChild(filter), static_cast<int>(i)) << filter->text(QAccessible::Name).toStdString();
    for (int child = 0; child < group->childCount(); ++child)
      EXPECT_EQ(group->child(child)->role(), QAccessible::RadioButton) << group->child(child)->text(QAccessible::Name).toStdString();
  }
}

// The column shows the two sizes under one caption, told apart by the arrow beside each: a screen
// reader, which does not read the arrows, hears which way each went from its name.
TEST(SessionOverviewValues, TheSizesAreNamedByTheirDirectionInEveryLanguage) {
  const CaptureSession session = test::SessionBuilder("EE49D277-90C7-43A6-B8BD-5C1F0A2E7D31", "example.com", 443)
                                     .sent(std::string(85, 'u'))
                                     .received(std::string(164, 'd'))
                                     .build();
  const struct {
    const char* language;
    const char* upload;
    const char* download;
  } cases[] = {{"zh-Hans", "上行大小", "下行大小"},
               {"en", "Upload size", "Download size"},
               {"ja", "アップロードサイズ", "ダウンロードサイズ"},
               {"ko", "업로드 크기", "다운로드 크기"}};
  SessionOverview overview(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    setInterfaceLanguage(c.language);
    overview.refresh(session);
    const auto views = overview.valueViews();
    EXPECT_EQ(views[3]->shownText(), formatByteCount(85));
    EXPECT_EQ(views[4]->shownText(), formatByteCount(164));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(views[3])->text(QAccessible::Name), QString::fromUtf8(c.upload));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(views[4])->text(QAccessible::Name), QString::fromUtf8(c.download));
  }
  setInterfaceLanguage("zh-Hans");
}

// The connection ID and the address wrap to fit the column, and a screen reader asking for the
// line the caret is on reads each whole, not the row the column cut it to
// ("EE49D277-90C7-43A6-B8BD-").
TEST(SessionOverviewValues, AWrappedIdIsOneLineToAScreenReader) {
  const std::string id = "EE49D277-90C7-43A6-B8BD-5C1F0A2E7D31";
  const std::string host = "api01.example-service-with-a-long-name.com";
  const CaptureSession session = test::SessionBuilder(id, host, 443).sent("GET / HTTP/1.1\r\n\r\n").build();
  SessionOverview overview(nullptr);
  overview.refresh(session);
  overview.resize(200, 600);
  overview.show();
  QApplication::processEvents();
  for (PayloadTextView* value : {overview.valueViews()[6], overview.valueViews()[0]}) {
    value->completeLayout();
    const QString whole = value->shownText();
    SCOPED_TRACE(whole.toStdString());
    const auto firstRow = value->drawnRow(0);
    ASSERT_TRUE(firstRow);
    ASSERT_LT(firstRow->end, whole.size()) << "the value wraps on screen";
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(value)->textInterface();
    ASSERT_TRUE(text);
    for (const int offset : {0, static_cast<int>(whole.size()) - 1}) {
      int start = -1;
      int end = -1;
      EXPECT_EQ(text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end), whole) << offset;
      EXPECT_EQ(start, 0);
      EXPECT_EQ(end, whole.size());
    }
  }
  EXPECT_EQ(overview.valueViews()[6]->shownText(), QString::fromStdString(id));
}

TEST(CaptureTypeTint, FollowsTheCaptureTypeAndScheme) {
  const NimbraPalette light(NimbraColorScheme::light);
  const NimbraPalette dark(NimbraColorScheme::dark);
  EXPECT_EQ(captureTypeTint("https-plaintext", light), nimbraDeepGreen());
  EXPECT_EQ(captureTypeTint("https-plaintext", dark), nimbraGreen());
  EXPECT_EQ(captureTypeTint("quic-encrypted", dark), nimbraCoral());
  EXPECT_EQ(captureTypeTint("transport", light), light.secondaryText());
}

// Buttons that show only a symbol still tell assistive technology what they do.
TEST(TransactionNavigator, NamesItsSymbolButtonsAndPositionForAssistiveTechnology) {
  TransactionNavigatorCard card(nullptr);
  NimbraHTTPMessage request;
  request.startLine = "GET /one HTTP/1.1";
  auto transactions = std::make_shared<const HTTPTransactionCacheEntry>(
      HTTPTransactionCacheEntry{{NimbraHTTPTransaction{request, std::nullopt}, NimbraHTTPTransaction{request, std::nullopt}}});
  card.refresh(transactions, 1);
  const auto name = [](QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
  };
  EXPECT_EQ(name(card.previousButton()), QStringLiteral("上一个事务"));
  EXPECT_EQ(name(card.nextButton()), QStringLiteral("下一个事务"));
  EXPECT_FALSE(card.nextButton()->isEnabled());
  // The kit's button already draws itself faded when disabled; a second fade on top would set it
  // apart from every other disabled button.
  EXPECT_EQ(nimbraWidgetOpacity(card.nextButton()), 1.0);
  EXPECT_EQ(name(card.positionIndicator()), QStringLiteral("2 / 2"));
  EXPECT_TRUE(name(card.summaryRow()).contains(QStringLiteral("等待响应")));
  EXPECT_TRUE(card.positionIndicator()->showsDots());
}

}  // namespace
}  // namespace nimbra
