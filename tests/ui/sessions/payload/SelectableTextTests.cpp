// The views of captured text as a keyboard and a screen reader meet them: a Tab stop with a
// caret, selection by the platform's keys, copies as captured, a ring where the keyboard is, and
// the caret and the selection reported through the accessibility interface.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "tests/support/ui/AccessibleTextQuestions.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/sessions/payload/HeaderRowsView.h"
#include "ui/sessions/payload/PayloadTextColors.h"
#include "ui/sessions/payload/PayloadTextView.h"

namespace nimbra {
namespace {

struct Key {
  Qt::Key key;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  int times = 1;
};

void press(QWidget* target, const std::vector<Key>& keys) {
  for (const Key& k : keys)
    for (int i = 0; i < k.times; ++i) QTest::keyClick(target, k.key, k.modifiers);
}

PreparedText plain(const QString& text) { return PreparedText{text, {{0, static_cast<int>(text.size()), {}}}}; }

std::shared_ptr<NimbraHTTPMessage> headed(std::vector<NimbraHTTPHeader> headers) {
  auto message = std::make_shared<NimbraHTTPMessage>();
  message->kind = NimbraHTTPMessage::Kind::response;
  message->startLine = "HTTP/1.1 200 OK";
  message->headers = std::move(headers);
  return message;
}

// A window with a line edit before the view, so Tab reaches the view as it does on a page.
struct TabWindow {
  TabWindow() {
    auto* column = new QVBoxLayout(&window);
    before = new QLineEdit(&window);
    column->addWidget(before);
    window.resize(640, 320);
  }
  void add(QWidget* view) {
    window.layout()->addWidget(view);
    window.show();
    QApplication::setActiveWindow(&window);
    before->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
  }
  QWidget window;
  QLineEdit* before = nullptr;
};

const QString kEmoji = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB");  // woman technologist
const QString kOverride(QChar(0x202E));

// "alpha beta" (0-10), a line break, "second " (11-17), the emoji (18-22, five UTF-16 units),
// " row" (23-26), a line break, "last" (28-31) and a right-to-left override (32).
QString threeLines() { return QStringLiteral("alpha beta\nsecond ") + kEmoji + QStringLiteral(" row\nlast") + kOverride; }

TEST(SelectableTextKeyboard, ShiftWithTheCaretKeysSelectsInTheTextView) {
  const QString text = threeLines();
  TabWindow tab;
  auto* view = new PayloadTextView;
  view->setBaseFont(nimbraMonospacedFont(13));
  view->setText(plain(text));
  tab.add(view);
  view->completeLayout();
  QTest::keyClick(tab.before, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), view) << "Tab stops at the text";

  struct Case {
    const char* what;
    int caret;
    std::vector<Key> keys;
    QString selected;
  };
  const Case cases[] = {
      {"characters", 0, {{Qt::Key_Right, Qt::ShiftModifier, 5}}, QStringLiteral("alpha")},
      {"to the end of the line", 0, {{Qt::Key_End, Qt::ShiftModifier}}, QStringLiteral("alpha beta")},
      {"a line down", 0, {{Qt::Key_Down, Qt::ShiftModifier}}, QStringLiteral("alpha beta\n")},
      {"a line up keeps the column", 30, {{Qt::Key_Up, Qt::ShiftModifier}},
       QStringLiteral("cond ") + kEmoji + QStringLiteral(" row\nla")},
      {"over a line break", 10, {{Qt::Key_Right, Qt::ShiftModifier}}, QStringLiteral("\n")},
      {"a joined emoji is one character", 18, {{Qt::Key_Right, Qt::ShiftModifier}}, kEmoji},
      {"back over it too", 23, {{Qt::Key_Left, Qt::ShiftModifier}}, kEmoji},
      {"to the end of the text", 11, {{Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier}},
       QStringLiteral("second ") + kEmoji + QStringLiteral(" row\nlast") + kOverride},
      {"an arrow without Shift leaves the selection at its start", 0,
       {{Qt::Key_Right, Qt::ShiftModifier, 3}, {Qt::Key_Left}, {Qt::Key_Right, Qt::ShiftModifier, 2}},
       QStringLiteral("al")},
      {"everything", 6, {{Qt::Key_A, Qt::ControlModifier}}, text},
  };
  for (const Case& c : cases) {
    view->setSelection(c.caret, c.caret);
    press(view, c.keys);
    EXPECT_EQ(view->selectedText(), c.selected) << c.what;
  }

  // A copy is the captured text: the override, drawn as a placeholder, is copied as it is.
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
  EXPECT_NE(view->shownText(), text);
  QGuiApplication::clipboard()->clear();
  view->setSelection(0, 5);
  QTest::keyClick(view, Qt::Key_Insert, Qt::ControlModifier);  // the platform's other copy key
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("alpha"));

  QTest::keyClick(view, Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), view) << "Tab leaves the text again";
}

// The table is one Tab stop; the caret goes from value to value with Up and Down, and a selection
// stays within one value.
TEST(SelectableTextKeyboard, TheHeaderTableTakesTheCaretFromValueToValue) {
  const std::string noted = "ok\xE2\x80\xAE" "exe.txt";
  TabWindow tab;
  auto* view = new HeaderRowsView;
  view->setStyleFormats(payloadStyleFormats(DetailPayloadAccent::response));
  view->setMessage(headed({{"X-One", "alpha beta"}, {"Accept", "application/json"}, {"X-Note", noted}}));
  tab.add(view);
  view->completeLayout();
  QTest::keyClick(tab.before, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), view) << "Tab stops at the table";
  EXPECT_EQ(view->caretRow(), 0) << "the caret starts in the first value";

  press(view, {{Qt::Key_End, Qt::ShiftModifier}});
  EXPECT_EQ(view->selectedText(), QStringLiteral("alpha beta"));
  press(view, {{Qt::Key_Down, Qt::ShiftModifier}, {Qt::Key_Right, Qt::ShiftModifier}});
  EXPECT_EQ(view->selectedText(), QStringLiteral("alpha beta")) << "a selection stays within its value";
  EXPECT_EQ(view->caretRow(), 0);

  press(view, {{Qt::Key_Down}, {Qt::Key_Home}, {Qt::Key_Right, Qt::ShiftModifier, 11}});
  EXPECT_EQ(view->caretRow(), 1);
  EXPECT_EQ(view->selectedText(), QStringLiteral("application"));
  press(view, {{Qt::Key_A, Qt::ControlModifier}});
  EXPECT_EQ(view->selectedText(), QStringLiteral("application/json")) << "Ctrl+A selects the value";

  press(view, {{Qt::Key_Down}, {Qt::Key_A, Qt::ControlModifier}, {Qt::Key_C, Qt::ControlModifier}});
  EXPECT_EQ(view->caretRow(), 2);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(noted)) << "a copy is what was captured";

  press(view, {{Qt::Key_Home, Qt::ControlModifier}});
  EXPECT_EQ(view->caretRow(), 0);
  press(view, {{Qt::Key_End, Qt::ControlModifier}, {Qt::Key_Left, Qt::ShiftModifier, 3}});
  EXPECT_EQ(view->caretRow(), 2);
  EXPECT_EQ(view->selectedText(), QStringLiteral("txt"));
  press(view, {{Qt::Key_Right}, {Qt::Key_Right}});
  EXPECT_EQ(view->caretRow(), 2) << "past the last value the caret stays";
  press(view, {{Qt::Key_Home}, {Qt::Key_Left}});
  EXPECT_EQ(view->caretRow(), 1) << "before a value's start the caret goes on to the value above";
  EXPECT_EQ(view->caretPosition(), 16);

  QTest::keyClick(view, Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), tab.before) << "Shift+Tab leaves the table";
}

// A message without headers (an HTTP/1.0 request, an answer with none) leaves nothing to reach:
// the table is no Tab stop then, and one that had the keyboard when its rows went hands it on.
TEST(SelectableTextKeyboard, AHeaderTableWithoutRowsIsNoTabStop) {
  auto bare = std::make_shared<NimbraHTTPMessage>();
  bare->kind = NimbraHTTPMessage::Kind::request;
  bare->startLine = "GET / HTTP/1.0";
  TabWindow tab;
  auto* table = new HeaderRowsView;
  auto* after = new QLineEdit;
  tab.add(table);
  tab.add(after);
  const std::shared_ptr<const NimbraHTTPMessage> empties[] = {nullptr, bare};
  for (const auto& empty : empties) {
    table->setMessage(empty);
    tab.before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(tab.before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after) << "Tab passes over the empty table";

    table->setMessage(headed({{"X-One", "one"}}));
    QTest::keyClick(after, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), table) << "with a row it is a Tab stop again";
    table->setMessage(empty);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), after) << "the keyboard goes on when the rows go";
    EXPECT_FALSE(table->hasFocus());
  }
}

// A screen reader finds the caret and the selection in the text, and in the value of the table
// that has the caret, which is the table's focused cell; it may select too. It is told as they
// move: the caret's moves and the selection's changes in the text and in the cell, and a focus
// event for the cell that Up or Down takes the caret to.
TEST(SelectableTextAccessibility, TheCaretAndTheSelectionAreReportedWhereTheKeyboardIs) {
  TabWindow tab;
  auto* text = new PayloadTextView;
  text->setText(plain(QStringLiteral("alpha beta")));
  auto* table = new HeaderRowsView;
  table->setMessage(headed({{"X-One", "one"}, {"Accept", "application/json"}}));
  tab.add(text);
  tab.add(table);
  test::AccessibilityEventRecorder recorder;
  QTest::keyClick(tab.before, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), text);

  recorder.clear();
  press(text, {{Qt::Key_Right, Qt::ShiftModifier, 5}});
  const auto textCarets = recorder.eventsOf(QAccessible::TextCaretMoved, text);
  ASSERT_EQ(textCarets.size(), 5u) << "each step of the caret is told";
  EXPECT_EQ(textCarets.back().cursorPosition, 5);
  const auto textSelections = recorder.eventsOf(QAccessible::TextSelectionChanged, text);
  ASSERT_FALSE(textSelections.empty());
  EXPECT_EQ(std::make_pair(textSelections.back().selectionStart, textSelections.back().selectionEnd),
            std::make_pair(0, 5));
  QAccessibleInterface* textAccessible = QAccessible::queryAccessibleInterface(text);
  QAccessibleTextInterface* textInterface = textAccessible->textInterface();
  int begin = -1, end = -1;
  textInterface->selection(0, &begin, &end);
  EXPECT_EQ(std::make_pair(begin, end), std::make_pair(0, 5));
  EXPECT_EQ(textInterface->cursorPosition(), 5);
  EXPECT_TRUE(textAccessible->state().focused);

  QTest::keyClick(text, Qt::Key_Tab);
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), table);
  QAccessibleInterface* tableAccessible = QAccessible::queryAccessibleInterface(table);
  QAccessibleInterface* first = tableAccessible->tableInterface()->cellAt(0, 1);
  EXPECT_EQ(tableAccessible->focusChild(), first) << "the value the caret is in has the focus";
  EXPECT_TRUE(first->state().focused);

  // The table's events are about its cells, read as the cell they name.
  const auto cellEvents = [&](QAccessible::Event type) {
    std::vector<test::AccessibilityEventRecorder::Event> found;
    for (const auto& event : recorder.events())
      if (event.type == type && event.role == QAccessible::Cell) found.push_back(event);
    return found;
  };
  recorder.clear();
  press(table, {{Qt::Key_Down}});
  const auto focused = cellEvents(QAccessible::Focus);
  ASSERT_EQ(focused.size(), 1u) << "Down takes the caret to a new cell: its focus event";
  EXPECT_EQ(focused[0].name, QStringLiteral("application/json"));
  const auto cellCaret = cellEvents(QAccessible::TextCaretMoved);
  ASSERT_EQ(cellCaret.size(), 1u);
  EXPECT_EQ(cellCaret[0].name, QStringLiteral("application/json"));
  press(table, {{Qt::Key_End}});
  ASSERT_EQ(cellEvents(QAccessible::TextCaretMoved).size(), 2u);
  EXPECT_EQ(cellEvents(QAccessible::TextCaretMoved).back().cursorPosition, 16);
  EXPECT_TRUE(cellEvents(QAccessible::TextSelectionChanged).empty()) << "nothing was selected";
  press(table, {{Qt::Key_Home}});
  recorder.clear();
  press(table, {{Qt::Key_Right, Qt::ShiftModifier, 3}});
  const auto cellSelections = cellEvents(QAccessible::TextSelectionChanged);
  ASSERT_EQ(cellSelections.size(), 3u) << "each step of the selection is told";
  EXPECT_EQ(std::make_pair(cellSelections.back().selectionStart, cellSelections.back().selectionEnd),
            std::make_pair(0, 3));
  EXPECT_TRUE(cellEvents(QAccessible::Focus).empty()) << "the caret stayed in its cell";
  recorder.clear();
  press(table, {{Qt::Key_Up}});
  ASSERT_EQ(cellEvents(QAccessible::Focus).size(), 1u);
  EXPECT_EQ(cellEvents(QAccessible::Focus)[0].name, QStringLiteral("one"));
  press(table, {{Qt::Key_Down}, {Qt::Key_Home}, {Qt::Key_Right, Qt::ShiftModifier, 3}});
  QAccessibleInterface* second = tableAccessible->tableInterface()->cellAt(1, 1);
  EXPECT_EQ(tableAccessible->focusChild(), second);
  EXPECT_TRUE(second->state().focused);
  EXPECT_FALSE(first->state().focused);
  QAccessibleTextInterface* value = second->textInterface();
  ASSERT_NE(value, nullptr);
  value->selection(0, &begin, &end);
  EXPECT_EQ(std::make_pair(begin, end), std::make_pair(0, 3));
  EXPECT_EQ(value->cursorPosition(), 3);
  EXPECT_EQ(value->text(begin, end), QStringLiteral("app"));
  EXPECT_EQ(first->textInterface()->selectionCount(), 0) << "the value without the caret reports no selection";

  // A screen reader may select too; the copy is then what it selected.
  value->setSelection(0, 12, 16);
  QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("json"));

  tab.before->setFocus(Qt::BacktabFocusReason);
  EXPECT_FALSE(second->state().focused) << "only the control with the keyboard reports focus";
  EXPECT_EQ(tableAccessible->focusChild(), nullptr);
}

// A screen reader counts characters, the views UTF-16 units: the emoji is three characters
// (woman, joiner, laptop) in five units, so "alpha beta\nsecond 👩‍💻 row\nlast" and its override
// are 31 characters, and every offset after the emoji is two less than the view's position.
TEST(SelectableTextAccessibility, OffsetsCountCharactersAsTheDesktopDoes) {
  TabWindow tab;
  auto* text = new PayloadTextView;
  text->setText(plain(threeLines()));
  auto* table = new HeaderRowsView;
  table->setMessage(headed({{"X-Emoji", "a " + kEmoji.toStdString() + " b"}}));
  tab.add(text);
  tab.add(table);

  QAccessibleTextInterface* view = QAccessible::queryAccessibleInterface(text)->textInterface();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->characterCount(), 31);
  int start = -1, end = -1;
  EXPECT_EQ(view->textAtOffset(19, QAccessible::LineBoundary, &start, &end),
            QStringLiteral("second ") + kEmoji + QStringLiteral(" row\n"));
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(11, 26));
  EXPECT_EQ(view->textAtOffset(31, QAccessible::LineBoundary, &start, &end), QStringLiteral("last") + QChar(0xFFFD))
      << "the last line, whole, as drawn";
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(26, 31));
  view->setSelection(0, 18, 21);
  EXPECT_EQ(text->selectedText(), kEmoji);
  EXPECT_EQ(view->cursorPosition(), 21);
  text->setFocus(Qt::TabFocusReason);
  press(text, {{Qt::Key_End, Qt::ControlModifier}});
  EXPECT_EQ(view->cursorPosition(), 31) << "the caret at the end is at the last character's end";
  view->attributes(31, &start, &end);
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(0, 31));

  QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(table)->tableInterface()->cellAt(0, 1);
  ASSERT_NE(cell, nullptr);
  QAccessibleTextInterface* value = cell->textInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->characterCount(), 7);
  EXPECT_EQ(value->textAtOffset(7, QAccessible::WordBoundary, &start, &end), QStringLiteral("b"));
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(6, 7));
  EXPECT_EQ(value->textBeforeOffset(6, QAccessible::CharBoundary, &start, &end), QStringLiteral(" "));
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(5, 6));
}

// The views' words are where Ctrl+Right and Ctrl+Left put their caret, as drawn: a line ends a
// word ("\r\n" is one break), a control drawn as a placeholder is part of the word around it, and
// a header value reads word by word the same way. A point is over the character drawn there.
TEST(SelectableTextAccessibility, WordsAreWhereTheCaretStopsAndPointsOverTheCharacterDrawn) {
  TabWindow tab;
  auto* text = new PayloadTextView;
  // "X-Trace-Id: abc" (0-14), "\r\n" (15, 16), "开发者 " (17-20), the emoji (21-23), "\n" (24) and
  // "last", a form feed drawn as a placeholder, "line" (25-33).
  text->setText(plain(QStringLiteral("X-Trace-Id: abc\r\n开发者 ") + kEmoji + QStringLiteral("\nlast\fline")));
  auto* table = new HeaderRowsView;
  table->setMessage(headed({{"X-Trace-Id", "abc 开发者 " + kEmoji.toStdString() + " x"}}));
  tab.add(text);
  tab.add(table);
  text->completeLayout();
  text->setFocus(Qt::TabFocusReason);
  press(text, {{Qt::Key_Home, Qt::ControlModifier}});
  test::AccessibilityEventRecorder recorder;
  QAccessibleTextInterface* view = QAccessible::queryAccessibleInterface(text)->textInterface();
  const int count = view->characterCount();
  ASSERT_EQ(count, 34);

  std::vector<int> stops = {0};
  while (stops.back() < count && stops.size() < 40) {
    press(text, {{Qt::Key_Right, Qt::ControlModifier}});
    stops.push_back(recorder.eventsOf(QAccessible::TextCaretMoved, text).back().cursorPosition);
  }
  EXPECT_EQ(stops, (std::vector<int>{0, 1, 2, 7, 8, 10, 12, 15, 17, 21, 24, 25, 34}));
  for (int offset = 0; offset <= count; ++offset) {
    const auto next = offset < count ? std::upper_bound(stops.begin(), stops.end(), offset) : stops.end() - 1;
    int start = -1, end = -1;
    view->textAtOffset(offset, QAccessible::WordBoundary, &start, &end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(*(next - 1), *next)) << "offset " << offset;
  }
  int start = -1, end = -1;
  EXPECT_EQ(view->textAtOffset(17, QAccessible::WordBoundary, &start, &end), QStringLiteral("开发者 "));
  EXPECT_EQ(view->textAtOffset(26, QAccessible::WordBoundary, &start, &end),
            QStringLiteral("last") + QChar(0xFFFD) + QStringLiteral("line"));

  // A quarter, just past the middle and three quarters across a character give it; past the end
  // of a line, nothing.
  for (const int offset : {0, 17, 21}) {
    const QRect rect = view->characterRect(offset);
    ASSERT_GE(rect.width(), 4) << offset;
    for (const int x : {rect.left() + rect.width() / 4, rect.left() + rect.width() / 2 + 1,
                        rect.left() + rect.width() * 3 / 4})
      EXPECT_EQ(view->offsetAtPoint(QPoint(x, rect.center().y())), offset) << offset << " at " << x - rect.left();
  }
  const QRect lineEnd = view->characterRect(14);
  EXPECT_EQ(view->offsetAtPoint(QPoint(lineEnd.right() + 40, lineEnd.center().y())), -1);

  // The header value: "abc 开发者 👩‍💻 x".
  QAccessibleTextInterface* value =
      QAccessible::queryAccessibleInterface(table)->tableInterface()->cellAt(0, 1)->textInterface();
  ASSERT_NE(value, nullptr);
  table->setFocus(Qt::TabFocusReason);
  press(table, {{Qt::Key_Home}});
  recorder.clear();
  std::vector<int> valueStops = {0};
  for (int press = 0; press < 4; ++press) {
    QTest::keyClick(table, Qt::Key_Right, Qt::ControlModifier);
    std::vector<int> carets;
    for (const auto& event : recorder.events())
      if (event.type == QAccessible::TextCaretMoved && event.role == QAccessible::Cell) carets.push_back(event.cursorPosition);
    ASSERT_FALSE(carets.empty());
    valueStops.push_back(carets.back());
  }
  EXPECT_EQ(valueStops, (std::vector<int>{0, 4, 8, 12, 13}));
  EXPECT_EQ(value->textAtOffset(5, QAccessible::WordBoundary, &start, &end), QStringLiteral("开发者 "));
  EXPECT_EQ(value->textAtOffset(9, QAccessible::WordBoundary, &start, &end), kEmoji + u' ');
  const QRect emoji = value->characterRect(8);
  // The toolkit's own hit test puts a point three quarters across the sequence after the space.
  for (const int x : {emoji.left() + emoji.width() / 4, emoji.left() + emoji.width() / 2 + 1,
                      emoji.left() + emoji.width() * 3 / 4})
    EXPECT_EQ(value->offsetAtPoint(QPoint(x, emoji.center().y())), 8) << x - emoji.left() << " across";
}

// A body of one long line, as sites send JSON and text, and a long header value are drawn in
// rows; a screen reader reads them a row at a time: the line at an offset is the row drawn there
// (counted from the starts and from the ends, with the rows before and after it), and Down takes
// the caret to the next row, whose line is read next, so the body is read through once.
TEST(SelectableTextAccessibility, AWrappedBodyAndHeaderValueAreReadARowAtATime) {
  QString words;
  for (int n = 0; words.size() < 2000; ++n)
    words += QStringLiteral("word%1 \"key\": value, 开发者 ").arg(n);
  words = words.trimmed();
  const QString body = QStringLiteral("HTTP/1.1 200 OK\n") + words + QStringLiteral("\nend");
  const int begin = 16;
  const int end = begin + static_cast<int>(words.size());
  TabWindow tab;
  auto* text = new PayloadTextView;
  text->setText(plain(body));
  auto* table = new HeaderRowsView;
  table->setMessage(headed({{"X-Long", words.left(400).toStdString()}}));
  tab.add(text);
  tab.add(table);
  text->completeLayout();
  table->completeLayout();
  test::AccessibilityEventRecorder recorder;

  QAccessibleInterface* view = QAccessible::queryAccessibleInterface(text);
  QStringList faults = test::drawnRowFaults(view, begin, end, QStringLiteral("body"));
  QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(table)->tableInterface()->cellAt(0, 1);
  ASSERT_NE(cell, nullptr);
  faults << test::drawnRowFaults(cell, 0, cell->textInterface()->characterCount(), QStringLiteral("header value"));
  EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();

  QAccessibleTextInterface* lines = view->textInterface();
  const auto rows = test::drawnRows(lines, begin, end);
  text->setFocus(Qt::TabFocusReason);
  press(text, {{Qt::Key_Home, Qt::ControlModifier}, {Qt::Key_Down}});
  ASSERT_EQ(lines->cursorPosition(), begin);
  recorder.clear();
  QString read;
  int start = -1, stop = -1;
  for (std::size_t step = 0; step < rows.size(); ++step) {
    int caret = begin;
    if (step > 0) {
      press(text, {{Qt::Key_Down}});
      const auto carets = recorder.eventsOf(QAccessible::TextCaretMoved, text);
      ASSERT_EQ(carets.size(), step) << "Down " << step << " moves the caret and says so";
      caret = carets.back().cursorPosition;
    }
    const QString line = lines->textAtOffset(caret, QAccessible::LineBoundary, &start, &stop);
    EXPECT_EQ(start, rows[step].first) << "Down " << step;
    read += line;
  }
  EXPECT_EQ(read, words + u'\n') << "each row read once, in order";
}

// The ring appears where the keyboard is, in the scheme's green, in both colour schemes, and not
// when the focus is elsewhere.
TEST(SelectableTextFocus, TheRingShowsWhereTheKeyboardIsInBothColourSchemes) {
  NimbraAppearance& appearance = NimbraAppearance::instance();
  const auto greenish = [](QColor c) { return c.green() > c.red() + 40 && c.green() > c.blue() + 40; };
  for (const auto scheme : {NimbraAppearance::Preference::light, NimbraAppearance::Preference::dark}) {
    appearance.setPreference(scheme);
    const char* name = scheme == NimbraAppearance::Preference::dark ? "dark" : "light";
    TabWindow tab;
    auto* text = new PayloadTextView;
    text->setText(plain(QStringLiteral("alpha beta")));
    auto* table = new HeaderRowsView;
    table->setMessage(headed({{"X-One", "one"}, {"Accept", "application/json"}}));
    tab.add(text);
    tab.add(table);
    table->completeLayout();
    const auto pixel = [](QWidget* widget, QPoint at) {
      return widget->grab().toImage().pixelColor(at * widget->devicePixelRatioF());
    };
    const QPoint textEdge(1, text->height() / 2);
    const QPoint cellEdge(HeaderRowsView::kNameColumnWidth + HeaderRowsView::kColumnSpacing - 5,
                          table->valueRect(0).center().y());
    EXPECT_FALSE(greenish(pixel(text, textEdge))) << name;
    QTest::keyClick(tab.before, Qt::Key_Tab);
    EXPECT_TRUE(greenish(pixel(text, textEdge))) << name << ": the text view's ring";
    EXPECT_FALSE(greenish(pixel(table, cellEdge))) << name;
    QTest::keyClick(text, Qt::Key_Tab);
    EXPECT_TRUE(greenish(pixel(table, cellEdge))) << name << ": the ring around the value the caret is in";
    EXPECT_FALSE(greenish(pixel(text, textEdge))) << name;
  }
  appearance.setPreference(NimbraAppearance::Preference::light);
}

}  // namespace
}  // namespace nimbra
