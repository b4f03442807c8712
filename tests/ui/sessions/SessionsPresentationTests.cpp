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

// A captured name can neither hide text nor reorder a row: control characters and bidirectional
// formatting characters show as U+FFFD, malformed UTF-8 likewise; everything else is kept.
TEST(SessionDisplayText, ShowsHiddenAndReorderingCharactersAsReplacementCharacters) {
  const QString replacement(QChar(0xFFFD));
  struct Case {
    std::string captured;
    QString shown;
  };
  const std::vector<Case> cases{
      {"example.test", QStringLiteral("example.test")},
      {"evil\xE2\x80\xAEtset.com", QStringLiteral("evil") + replacement + QStringLiteral("tset.com")},  // U+202E
      {"a\xE2\x81\xA6" "b\xE2\x81\xA9", QStringLiteral("a") + replacement + QStringLiteral("b") + replacement},
      {"x\xE2\x80\x8Fy", QStringLiteral("x") + replacement + QStringLiteral("y")},  // right-to-left mark
      {"line\r\nbreak\ttab", QStringLiteral("line") + replacement + replacement + QStringLiteral("break") + replacement +
                                 QStringLiteral("tab")},
      {std::string("nul\0x", 5), QStringLiteral("nul") + replacement + QStringLiteral("x")},
      {"c1\xC2\x85", QStringLiteral("c1") + replacement},
      {"bad\xFF", QStringLiteral("bad") + replacement},
      {"cut\xE2\x80", QStringLiteral("cut") + replacement + replacement},  // a character cut off at the end
      {"中文域名.测试", QStringLiteral("中文域名.测试")},
      {"zero\xE2\x80\x8Bwidth\xE2\x80\x8Djoin", QStringLiteral("zero") + replacement + QStringLiteral("width") +
                                                       replacement + QStringLiteral("join")},
      {"\xEF\xBB\xBF" "bom\xE2\x81\xA0wj", replacement + QStringLiteral("bom") + replacement + QStringLiteral("wj")},
      {"soft\xC2\xADhyphen", QStringLiteral("soft") + replacement + QStringLiteral("hyphen")},
      {"al\xD8\x9Cm", QStringLiteral("al") + replacement + QStringLiteral("m")},  // Arabic letter mark
      {"line\xE2\x80\xA8sep", QStringLiteral("line") + replacement + QStringLiteral("sep")},
      {"tag\xF3\xA0\x80\x81", QStringLiteral("tag") + replacement + replacement},  // U+E0001, two UTF-16 units
      {"emoji \xF0\x9F\x98\x80", QStringLiteral("emoji ") + QString::fromUtf8("\xF0\x9F\x98\x80")},
      {"ﬁ café עברית", QStringLiteral("ﬁ café עברית")},
  };
  for (const auto& c : cases) EXPECT_EQ(displaySafeText(c.captured), c.shown) << c.captured;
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
      EXPECT_EQ(buttons.front()->geometry().left(), 16);
      EXPECT_EQ(buttons.back()->geometry().right(), width - 16 - 1);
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
