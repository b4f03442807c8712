// What a screen reader hears of a text: every question about it is answered, at once, in the
// pieces the desktop's text interface names, and in characters as the desktop counts them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include "tests/support/ui/AccessibleTextQuestions.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraAccessibleText.h"
#include "ui/kit/accessibility/NimbraCharacterIndex.h"
#include "ui/kit/accessibility/NimbraTextBoundaries.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;

const QString kPersianAndEmoji = QStringLiteral("\"persian\": \"می\u200Cخواهم 👩\u200D💻\"");

QAccessibleTextInterface* textOf(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  return accessible ? accessible->textInterface() : nullptr;
}

// The toolkit's own text widgets, each holding `text`, in one window.
struct ToolkitTexts {
  explicit ToolkitTexts(const QString& text) {
    installNimbraAccessibility();
    auto* layout = new QVBoxLayout(&window);
    lineEdit = new QLineEdit(text, &window);
    textEdit = new QTextEdit(&window);
    textEdit->setPlainText(text);
    plainTextEdit = new QPlainTextEdit(text, &window);
    comboBox = new QComboBox(&window);
    comboBox->setEditable(true);
    comboBox->setEditText(text);
    comboBox->setAccessibleName(QStringLiteral("picker"));
    for (QWidget* widget : std::initializer_list<QWidget*>{lineEdit, textEdit, plainTextEdit, comboBox})
      layout->addWidget(widget);
    window.show();
  }
  std::vector<std::pair<QString, QWidget*>> all() const {
    return {{"QLineEdit", lineEdit},
            {"QTextEdit", textEdit},
            {"QPlainTextEdit", plainTextEdit},
            {"QComboBox's line edit", comboBox->lineEdit()}};
  }

  QWidget window;
  QLineEdit* lineEdit;
  QTextEdit* textEdit;
  QPlainTextEdit* plainTextEdit;
  QComboBox* comboBox;
};

// Texts a screen reader met a hang on (a word at the end of a text, a CJK run), and texts whose
// pieces are easy to get wrong: astral characters, joiners, an empty text, a text that ends in a
// space or a line break.
TEST(AccessibleTextTest, EveryTextOfTheToolkitAnswersEveryQuestionAtOnce) {
  const QString texts[] = {QStringLiteral("hello"), QStringLiteral("无请求体"), kPersianAndEmoji, QString(),
                           QStringLiteral("hello "), QStringLiteral("one\ntwo\n"),
                           QStringLiteral("Hi there. Bye."), QStringLiteral("a👩\u200D💻b😀")};
  test::QuestionWatchdog watchdog(1s);
  for (const QString& text : texts) {
    ToolkitTexts widgets(text);
    for (const auto& [kind, widget] : widgets.all()) {
      const QString name = kind + QStringLiteral(" holding \"") + text + u'"';
      const QStringList faults = test::askEveryTextQuestion(QAccessible::queryAccessibleInterface(widget), name, watchdog);
      EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
  }
}

struct Piece {
  const char* why;
  QString text;
  QAccessible::TextBoundaryType boundary;
  NimbraTextBoundaries::Side side;
  int offset;
  QString expected;
  int start;
  int end;
  // Counted from the pieces' starts (the bus's WORD_START, SENTENCE_START, LINE_START) or ends.
  NimbraTextBoundaries::Edge edge = NimbraTextBoundaries::Edge::start;
};

using Side = NimbraTextBoundaries::Side;
using Edge = NimbraTextBoundaries::Edge;
constexpr auto kChar = QAccessible::CharBoundary;
constexpr auto kWord = QAccessible::WordBoundary;
constexpr auto kSentence = QAccessible::SentenceBoundary;
constexpr auto kLine = QAccessible::LineBoundary;
constexpr auto kWhole = QAccessible::NoBoundary;

// Offsets count characters: 👩‍💻 is three (woman, joiner, laptop), each one UTF-16 pair but the
// joiner; the Persian word keeps its non-joiner inside. A word is what Ctrl+Right goes over.
const Piece kPieces[] = {
    {"the word at the end of a field (Ctrl+Left there)", "hello", kWord, Side::at, 5, "hello", 0, 5},
    {"a word takes the space after it", "hello world", kWord, Side::at, 0, "hello ", 0, 6},
    {"a space belongs to the word before it", "hello world", kWord, Side::at, 5, "hello ", 0, 6},
    {"the last word, from the end", "hello world", kWord, Side::at, 11, "world", 6, 11},
    {"the word before the last", "hello world", kWord, Side::before, 11, "hello ", 0, 6},
    {"the word after the first", "hello world", kWord, Side::after, 2, "world", 6, 11},
    {"nothing after the last word", "hello world", kWord, Side::after, 11, "", 11, 11},
    {"nothing before the first word", "hello world", kWord, Side::before, 3, "", 0, 0},
    {"a text ending in a space: its last word", "hello ", kWord, Side::at, 6, "hello ", 0, 6},
    {"no character at the end", "hello ", kChar, Side::at, 6, "", 6, 6},
    {"the character before the end", "hello ", kChar, Side::before, 6, " ", 5, 6},
    {"a CJK run is one word, as the caret goes over it", "无请求体", kWord, Side::at, 2, "无请求体", 0, 4},
    {"the CJK word at the end", "无请求体", kWord, Side::at, 4, "无请求体", 0, 4},
    {"a CJK word takes the space after it", "开发者 👩\u200D💻", kWord, Side::at, 1, "开发者 ", 0, 4},
    {"the emoji sequence after it is the next word", "开发者 👩\u200D💻", kWord, Side::after, 0, "👩\u200D💻", 4,
     7},
    {"a CJK character", "无请求体", kChar, Side::after, 0, "请", 1, 2},
    {"punctuation and letters are words of their own", "X-Trace-Id: abc", kWord, Side::at, 1, "-", 1, 2},
    {"a colon takes the space after it", "X-Trace-Id: abc", kWord, Side::at, 10, ": ", 10, 12},
    {"the name after the punctuation", "X-Trace-Id: abc", kWord, Side::after, 1, "Trace", 2, 7},
    {"an emoji sequence is one character", "a👩\u200D💻b", kChar, Side::at, 1, "👩\u200D💻", 1, 4},
    {"inside the sequence, still the whole", "a👩\u200D💻b", kChar, Side::at, 2, "👩\u200D💻", 1, 4},
    {"the character after the sequence", "a👩\u200D💻b", kChar, Side::after, 1, "b", 4, 5},
    {"the character before the sequence's end", "a👩\u200D💻b", kChar, Side::before, 4, "👩\u200D💻", 1, 4},
    {"an emoji sequence belongs to the word around it", "a👩\u200D💻b", kWord, Side::at, 2, "a👩\u200D💻b", 0, 5},
    {"the Persian word holds its non-joiner", kPersianAndEmoji, kWord, Side::at, 14, "می\u200Cخواهم ", 12, 21},
    {"the leading quote before the first word", kPersianAndEmoji, kWord, Side::at, 0, "\"", 0, 1},
    {"the word after the quote", kPersianAndEmoji, kWord, Side::after, 0, "persian", 1, 8},
    {"the line of the whole body", kPersianAndEmoji, kLine, Side::at, 25, kPersianAndEmoji, 0, 25},
    {"the character before the end", kPersianAndEmoji, kChar, Side::before, 25, "\"", 24, 25},
    {"the joined letters are one character", kPersianAndEmoji, kChar, Side::at, 13, "ی\u200C", 13, 15},
    {"an empty text has no word", "", kWord, Side::at, 0, "", 0, 0},
    {"an empty text has no line", "", kLine, Side::before, 0, "", 0, 0},
    {"a line takes its break", "one\ntwo\n", kLine, Side::at, 1, "one\n", 0, 4},
    {"the break belongs to its line", "one\ntwo\n", kLine, Side::at, 3, "one\n", 0, 4},
    {"after a final break, the empty last line", "one\ntwo\n", kLine, Side::at, 8, "", 8, 8},
    {"the line before the empty last one", "one\ntwo\n", kLine, Side::before, 8, "two\n", 4, 8},
    {"the line after the first", "one\ntwo\n", kLine, Side::after, 0, "two\n", 4, 8},
    {"the last sentence, from the end", "Hi there. Bye.", kSentence, Side::at, 14, "Bye.", 10, 14},
    {"a sentence takes its spaces", "Hi there. Bye.", kSentence, Side::at, 0, "Hi there. ", 0, 10},
    {"the sentence after the first", "Hi there. Bye.", kSentence, Side::after, 3, "Bye.", 10, 14},
    {"the whole text", "Hi there. Bye.", kWhole, Side::at, 14, "Hi there. Bye.", 0, 14},
    {"nothing before the whole text", "Hi there. Bye.", kWhole, Side::before, 5, "", 0, 0},

    // Counted from the ends: from the end of one piece to the end of the next, the piece at an
    // offset being the one that ends at or after it.
    {"a word up to its end", "hello world", kWord, Side::at, 0, "hello", 0, 5, Edge::end},
    {"the word that ends at the offset", "hello world", kWord, Side::at, 5, "hello", 0, 5, Edge::end},
    {"a word with the blanks before it", "hello world", kWord, Side::at, 6, " world", 5, 11, Edge::end},
    {"the last word, from the end", "hello world", kWord, Side::at, 11, " world", 5, 11, Edge::end},
    {"the word before, up to its end", "hello world", kWord, Side::before, 8, "hello", 0, 5, Edge::end},
    {"the word after, with its blank", "hello world", kWord, Side::after, 2, " world", 5, 11, Edge::end},
    {"nothing after the last word's end", "hello world", kWord, Side::after, 7, "", 11, 11, Edge::end},
    {"nothing before the first word's end", "hello world", kWord, Side::before, 3, "", 0, 0, Edge::end},
    {"the caret's words end where their runs end", "X-Trace-Id: abc", kWord, Side::at, 11, ":", 10, 11, Edge::end},
    {"a word after a colon, with the space", "X-Trace-Id: abc", kWord, Side::at, 12, " abc", 11, 15, Edge::end},
    {"a sentence up to its full stop", "Hi there. Bye.", kSentence, Side::at, 3, "Hi there.", 0, 9, Edge::end},
    {"the sentence that ends at the offset", "Hi there. Bye.", kSentence, Side::at, 9, "Hi there.", 0, 9,
     Edge::end},
    {"a sentence with the blank before it", "Hi there. Bye.", kSentence, Side::at, 10, " Bye.", 9, 14, Edge::end},
    {"the sentence after the first", "Hi there. Bye.", kSentence, Side::after, 0, " Bye.", 9, 14, Edge::end},
    {"the sentence before the last", "Hi there. Bye.", kSentence, Side::before, 14, "Hi there.", 0, 9, Edge::end},
    {"a line without its break", "one\ntwo\n", kLine, Side::at, 1, "one", 0, 3, Edge::end},
    {"the caret at a line's end is on that line", "one\ntwo\n", kLine, Side::at, 3, "one", 0, 3, Edge::end},
    {"a line with the break before it", "one\ntwo\n", kLine, Side::at, 4, "\ntwo", 3, 7, Edge::end},
    {"after a final break, the break alone", "one\ntwo\n", kLine, Side::at, 8, "\n", 7, 8, Edge::end},
    {"the line after the first", "one\ntwo\n", kLine, Side::after, 0, "\ntwo", 3, 7, Edge::end},
    {"the line before the second", "one\ntwo\n", kLine, Side::before, 5, "one", 0, 3, Edge::end},
    {"a character has no ends", "a👩\u200D💻b", kChar, Side::at, 2, "👩\u200D💻", 1, 4, Edge::end},
};

TEST(AccessibleTextTest, PiecesAreTheDesktopsWordsLinesAndCharacters) {
  for (const Piece& piece : kPieces) {
    ToolkitTexts widgets(piece.text);
    // A line edit shows no line break: the multi-line texts are asked of a text editor.
    for (QWidget* widget : {static_cast<QWidget*>(widgets.plainTextEdit), static_cast<QWidget*>(widgets.lineEdit)}) {
      if (widget == widgets.lineEdit && piece.text.contains(u'\n')) continue;
      auto* text = dynamic_cast<NimbraAccessibleText*>(textOf(widget));
      ASSERT_NE(text, nullptr);
      int start = -1, end = -1;
      const QString answer = text->piece(piece.offset, piece.boundary, piece.side, piece.edge, &start, &end);
      const std::string what = std::string(piece.why) + " (" + widget->metaObject()->className() + ")";
      EXPECT_EQ(answer, piece.expected) << what;
      EXPECT_EQ(start, piece.start) << what;
      EXPECT_EQ(end, piece.end) << what;
      // The toolkit's questions are the pieces counted from their starts.
      if (piece.edge == Edge::end) continue;
      switch (piece.side) {
        case Side::before: EXPECT_EQ(text->textBeforeOffset(piece.offset, piece.boundary, &start, &end), answer) << what; break;
        case Side::at: EXPECT_EQ(text->textAtOffset(piece.offset, piece.boundary, &start, &end), answer) << what; break;
        case Side::after: EXPECT_EQ(text->textAfterOffset(piece.offset, piece.boundary, &start, &end), answer) << what; break;
      }
    }
  }
}

// A field's count, caret, selection, pieces, attributes and places on the screen count the same
// characters, so a screen reader that reads to the end reads everything and selects what it says.
TEST(AccessibleTextTest, OffsetsCountCharactersNotUtf16Units) {
  ToolkitTexts widgets(kPersianAndEmoji);
  ASSERT_EQ(kPersianAndEmoji.size(), 27);
  for (QWidget* widget : {static_cast<QWidget*>(widgets.lineEdit), static_cast<QWidget*>(widgets.textEdit)}) {
    const std::string kind = widget->metaObject()->className();
    QAccessibleTextInterface* text = textOf(widget);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), 25) << kind;
    EXPECT_EQ(text->text(0, 25), kPersianAndEmoji) << kind;
    EXPECT_EQ(text->text(21, 24), QStringLiteral("👩\u200D💻")) << kind;

    text->setSelection(0, 21, 24);
    EXPECT_EQ(widget->inputMethodQuery(Qt::ImCurrentSelection).toString(), QStringLiteral("👩\u200D💻")) << kind;
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(21, 24)) << kind;
    EXPECT_EQ(text->cursorPosition(), 24) << kind;

    text->setCursorPosition(25);
    EXPECT_EQ(widget->inputMethodQuery(Qt::ImCursorPosition).toInt(), 27) << kind;
    EXPECT_EQ(text->cursorPosition(), 25) << kind;
    // The line read from the caret at the end reaches the last character.
    EXPECT_EQ(text->textAtOffset(-2, QAccessible::LineBoundary, &start, &end), kPersianAndEmoji) << kind;
    EXPECT_EQ(std::pair(start, end), std::pair(0, 25)) << kind;
    text->attributes(25, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(0, 25)) << kind;
  }

  // A character's place on the screen and the character at a place agree past an astral one.
  widgets.lineEdit->setText(QStringLiteral("😀😀abc"));
  QAccessibleTextInterface* text = textOf(widgets.lineEdit);
  const QRect b = text->characterRect(3);
  const QRect a = text->characterRect(2);
  EXPECT_LT(a.right(), b.left() + 1);
  // A point just inside a character's left edge is nearest the boundary before it, whatever font
  // the characters fall back to.
  for (int offset : {2, 3, 4}) {
    const QRect r = text->characterRect(offset);
    EXPECT_EQ(text->offsetAtPoint(QPoint(r.left() + r.width() / 4, r.center().y())), offset) << offset;
  }

  // Editing through assistive technology counts characters too.
  auto* editable = QAccessible::queryAccessibleInterface(widgets.lineEdit)->editableTextInterface();
  ASSERT_NE(editable, nullptr);
  editable->replaceText(2, 3, QStringLiteral("A"));
  EXPECT_EQ(widgets.lineEdit->text(), QStringLiteral("😀😀Abc"));
  editable->deleteText(0, 1);
  EXPECT_EQ(widgets.lineEdit->text(), QStringLiteral("😀Abc"));
}

// A point is over the character drawn there, whichever half of it: a quarter, just past the
// middle and three quarters across a letter, an ideograph and an emoji sequence (whose three
// characters are drawn as one, where the sequence is) give that character's offset, in a field
// and in both editors. Beyond the text's last character, or before its first, is no character.
TEST(AccessibleTextTest, APointIsOverTheCharacterDrawnThere) {
  // a, 开, 👩‍💻 (offsets 2 to 4), W
  ToolkitTexts widgets(QStringLiteral("a开👩\u200D💻W"));
  struct Drawn {
    int offset;
    int characters;
  };
  const Drawn drawn[] = {{0, 1}, {1, 1}, {2, 3}, {5, 1}};
  for (QWidget* widget : {static_cast<QWidget*>(widgets.lineEdit), static_cast<QWidget*>(widgets.textEdit),
                          static_cast<QWidget*>(widgets.plainTextEdit)}) {
    const std::string kind = widget->metaObject()->className();
    QAccessibleTextInterface* text = textOf(widget);
    ASSERT_NE(text, nullptr);
    for (const Drawn& character : drawn) {
      const QRect rect = text->characterRect(character.offset);
      ASSERT_GE(rect.width(), 4) << kind << " offset " << character.offset;
      for (int inside = 1; inside < character.characters; ++inside)
        EXPECT_EQ(text->characterRect(character.offset + inside), rect) << kind << " offset " << character.offset + inside;
      const int y = rect.center().y();
      for (const int x : {rect.left() + rect.width() / 4, rect.left() + rect.width() / 2 + 1,
                          rect.left() + rect.width() * 3 / 4}) {
        EXPECT_EQ(text->offsetAtPoint(QPoint(x, y)), character.offset)
            << kind << " offset " << character.offset << ", " << x - rect.left() << " of " << rect.width() << " across";
      }
    }
    const QRect first = text->characterRect(0);
    const QRect last = text->characterRect(5);
    EXPECT_EQ(text->offsetAtPoint(QPoint(last.right() + 30, last.center().y())), -1) << kind << ": past the end";
    EXPECT_EQ(text->offsetAtPoint(QPoint(first.left() - 2, first.center().y())), -1) << kind << ": before the start";
  }

  // The last character of a wrapped line reaches to its own end, not to the caret on the next line.
  auto* editor = new QPlainTextEdit(QStringLiteral("wrapped words wrapped words wrapped words"));
  editor->setParent(&widgets.window);
  editor->setFixedWidth(120);
  editor->show();
  QAccessibleTextInterface* text = textOf(editor);
  int lineEnd = -1;
  for (int offset = 0; offset + 1 < text->characterCount() && lineEnd < 0; ++offset)
    if (text->characterRect(offset + 1).top() > text->characterRect(offset).top()) lineEnd = offset;
  ASSERT_GE(lineEnd, 0) << "the text wraps";
  const QRect end = text->characterRect(lineEnd);
  ASSERT_GE(end.width(), 2);
  EXPECT_EQ(text->offsetAtPoint(QPoint(end.left() + end.width() * 3 / 4, end.center().y())), lineEnd);
}

// A line break inside a paragraph (Shift+Enter in an editor) is read as a line break, and the
// caret goes over it by word as over a blank where it stops at the end of a paragraph: the words
// follow it there too.
TEST(AccessibleTextTest, AnEditorsLineBreakInsideAParagraphIsABlankToItsWords) {
  ToolkitTexts widgets{QString()};
  for (QWidget* widget : {static_cast<QWidget*>(widgets.textEdit), static_cast<QWidget*>(widgets.plainTextEdit)}) {
    const std::string kind = widget->metaObject()->className();
    widget->setFocus();
    QTest::keyClicks(widget, QStringLiteral("one"));
    QTest::keyClick(widget, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(widget, QStringLiteral("two"));
    QTest::keyClick(widget, Qt::Key_Return);
    QTest::keyClicks(widget, QStringLiteral("three"));
    QAccessibleTextInterface* text = textOf(widget);
    int start = -1, end = -1;
    EXPECT_EQ(text->text(0, -1), QStringLiteral("one\ntwo\nthree")) << kind;
    EXPECT_EQ(text->textAtOffset(1, kWord, &start, &end), QStringLiteral("one\n")) << kind;
    EXPECT_EQ(std::pair(start, end), std::pair(0, 4)) << kind;
    EXPECT_EQ(text->textAtOffset(5, kWord, &start, &end), QStringLiteral("two")) << kind << ": up to the paragraph's end";
    EXPECT_EQ(text->textAtOffset(7, kWord, &start, &end), QStringLiteral("\n")) << kind << ": the paragraph's end";
    EXPECT_EQ(text->textAtOffset(1, kLine, &start, &end), QStringLiteral("one\n")) << kind;
  }
}

// A paragraph wider than its editor is read a drawn row at a time: the line at an offset is the
// row it is drawn on (as is the line counted from the ends, and the lines before and after it),
// so a screen reader that reads the line the caret went down to reads that row, not the whole
// paragraph again. A paragraph is still the paragraph as written.
TEST(AccessibleTextTest, AParagraphThatWrapsIsReadARowAtATime) {
  const QString paragraph = QStringLiteral(
      "Nimbra Zorve keeps every capture on this machine and never uploads captured content, so what "
      "passes through the local proxy stays in a file that only you can read, 开发者的抓包文件 included, "
      "until you clear it or the limit of its size makes room for newer traffic.");
  const QString text = QStringLiteral("Privacy\n") + paragraph + QStringLiteral("\nlast line");
  const int begin = 8;
  const int end = begin + static_cast<int>(paragraph.size());
  ToolkitTexts widgets(text);
  for (QWidget* widget : {static_cast<QWidget*>(widgets.textEdit), static_cast<QWidget*>(widgets.plainTextEdit)}) {
    const QString kind = QString::fromLatin1(widget->metaObject()->className());
    widget->setFixedWidth(260);
    QApplication::processEvents();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    const QStringList faults = test::drawnRowFaults(accessible, begin, end, kind);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();

    QAccessibleTextInterface* lines = accessible->textInterface();
    int start = -1, stop = -1;
    EXPECT_EQ(lines->textAtOffset(begin + 40, QAccessible::ParagraphBoundary, &start, &stop), paragraph + u'\n')
        << kind.toStdString() << ": the paragraph as written";

    // Down from the paragraph's start: each line read at the caret is the next row, once.
    const auto rows = test::drawnRows(lines, begin, end);
    widget->setFocus();
    lines->setCursorPosition(begin);
    QStringList read;
    for (std::size_t step = 1; step < rows.size(); ++step) {
      QTest::keyClick(widget, Qt::Key_Down);
      read << lines->textAtOffset(lines->cursorPosition(), QAccessible::LineBoundary, &start, &stop);
      EXPECT_EQ(std::pair(start, stop), rows[step].first == rows.back().first
                                            ? std::pair(rows[step].first, rows[step].second + 1)
                                            : rows[step])
          << kind.toStdString() << ": Down " << step;
    }
    EXPECT_EQ(lines->text(rows[0].first, rows[0].second) + read.join(QString()), paragraph + u'\n') << kind.toStdString();
  }
}

// The toolkit's fields keep what they said before: their name, placeholder, value and states.
TEST(AccessibleTextTest, TheFieldsKeepTheirNamesValuesAndStates) {
  ToolkitTexts widgets(QStringLiteral("secret"));
  widgets.lineEdit->setAccessibleName(QStringLiteral("搜索"));
  widgets.lineEdit->setPlaceholderText(QStringLiteral("搜索 IP、域名"));
  QAccessibleInterface* field = QAccessible::queryAccessibleInterface(widgets.lineEdit);
  EXPECT_EQ(field->role(), QAccessible::EditableText);
  EXPECT_EQ(field->text(QAccessible::Name), QStringLiteral("搜索"));
  EXPECT_EQ(field->text(QAccessible::Description), QStringLiteral("搜索 IP、域名"));
  EXPECT_EQ(field->text(QAccessible::Value), QStringLiteral("secret"));
  EXPECT_TRUE(field->state().editable);
  EXPECT_FALSE(field->state().readOnly);
  EXPECT_NE(field->editableTextInterface(), nullptr);
  widgets.lineEdit->setEchoMode(QLineEdit::Password);
  EXPECT_TRUE(field->state().passwordEdit);
  EXPECT_EQ(field->text(QAccessible::Value), QStringLiteral("******"));
  EXPECT_FALSE(field->textInterface()->text(0, -1).contains(QStringLiteral("secret")));

  widgets.textEdit->setReadOnly(true);
  QAccessibleInterface* editor = QAccessible::queryAccessibleInterface(widgets.textEdit);
  EXPECT_EQ(editor->role(), QAccessible::EditableText);
  EXPECT_TRUE(editor->state().multiLine);
  EXPECT_TRUE(editor->state().readOnly);
  EXPECT_EQ(editor->text(QAccessible::Value), QStringLiteral("secret"));
}

// The index that converts a long text's offsets agrees with counting from the start, across its
// marks, with pairs anywhere (one straddles the first mark).
TEST(AccessibleTextTest, ALongTextsOffsetsConvertAsCountedFromTheStart) {
  QString text = QString(NimbraCharacterIndex::kStride - 1, u'a');
  while (text.size() < 5 * NimbraCharacterIndex::kStride) text += QStringLiteral("😀b👩\u200D💻 c");
  NimbraCharacterIndex index;
  index.use(text);
  int units = 0;
  int characters = 0;
  for (; units < text.size(); ++characters) {
    ASSERT_EQ(index.unitsBefore(characters), units) << "character " << characters;
    ASSERT_EQ(index.charactersBefore(units), characters) << "unit " << units;
    const bool pair = text[units].isHighSurrogate();
    if (pair) {
      ASSERT_EQ(index.charactersBefore(units + 1), characters) << "inside the pair at unit " << units;
    }
    units += pair ? 2 : 1;
  }
  EXPECT_EQ(index.count(), characters);
  EXPECT_EQ(index.unitsBefore(characters), text.size());
  EXPECT_EQ(index.unitsBefore(characters + 5), text.size());
  EXPECT_EQ(index.charactersBefore(static_cast<int>(text.size())), characters);

  // The same units changed are a new text: the index follows.
  text.replace(0, 1, QStringLiteral("😀"));
  index.use(text);
  EXPECT_EQ(index.count(), characters);
  EXPECT_EQ(index.unitsBefore(1), 2);
}

// A question about a long body is answered near its offset: a megabyte without a space is cut
// into pieces of a bounded length rather than read (or searched) whole.
TEST(AccessibleTextTest, APieceOfALongTextIsBounded) {
  const QString body(4 << 20, u'x');
  const int middle = static_cast<int>(body.size() / 2);
  const NimbraTextBoundaries::Span word = NimbraTextBoundaries::span(body, middle, kWord, Side::at);
  EXPECT_LE(word.start, middle);
  EXPECT_GE(word.end, middle);
  EXPECT_LE(word.end - word.start, 2 * NimbraTextBoundaries::kSearchReach);
  const NimbraTextBoundaries::Span line = NimbraTextBoundaries::span(body, middle, kLine, Side::after);
  EXPECT_GE(line.start, middle + NimbraTextBoundaries::kSearchReach);
  EXPECT_LE(line.end - line.start, 2 * NimbraTextBoundaries::kSearchReach);
}

}  // namespace
}  // namespace nimbra
