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
#include <QTextEdit>
#include <QVBoxLayout>

#include "tests/support/ui/AccessibleTextQuestions.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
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
};

using Side = NimbraTextBoundaries::Side;
constexpr auto kChar = QAccessible::CharBoundary;
constexpr auto kWord = QAccessible::WordBoundary;
constexpr auto kSentence = QAccessible::SentenceBoundary;
constexpr auto kLine = QAccessible::LineBoundary;
constexpr auto kWhole = QAccessible::NoBoundary;

// Offsets count characters: 👩‍💻 is three (woman, joiner, laptop), each one UTF-16 pair but the
// joiner; the Persian word keeps its non-joiner inside.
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
    {"a CJK run splits into its words", "无请求体", kWord, Side::at, 0, "无", 0, 1},
    {"a two-character CJK word", "无请求体", kWord, Side::at, 2, "请求", 1, 3},
    {"the CJK word at the end", "无请求体", kWord, Side::at, 4, "体", 3, 4},
    {"a CJK character", "无请求体", kChar, Side::after, 0, "请", 1, 2},
    {"an emoji sequence is one character", "a👩\u200D💻b", kChar, Side::at, 1, "👩\u200D💻", 1, 4},
    {"inside the sequence, still the whole", "a👩\u200D💻b", kChar, Side::at, 2, "👩\u200D💻", 1, 4},
    {"the character after the sequence", "a👩\u200D💻b", kChar, Side::after, 1, "b", 4, 5},
    {"the character before the sequence's end", "a👩\u200D💻b", kChar, Side::before, 4, "👩\u200D💻", 1, 4},
    {"an emoji is no word of its own", "a👩\u200D💻b", kWord, Side::at, 2, "a👩\u200D💻", 0, 4},
    {"the Persian word holds its non-joiner", kPersianAndEmoji, kWord, Side::at, 14, "می\u200Cخواهم 👩\u200D💻\"", 12,
     25},
    {"the leading quote before the first word", kPersianAndEmoji, kWord, Side::at, 0, "\"", 0, 1},
    {"the word after the quote", kPersianAndEmoji, kWord, Side::after, 0, "persian\": \"", 1, 12},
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
};

TEST(AccessibleTextTest, PiecesAreTheDesktopsWordsLinesAndCharacters) {
  for (const Piece& piece : kPieces) {
    ToolkitTexts widgets(piece.text);
    // A line edit shows no line break: the multi-line texts are asked of a text editor.
    for (QWidget* widget : {static_cast<QWidget*>(widgets.plainTextEdit), static_cast<QWidget*>(widgets.lineEdit)}) {
      if (widget == widgets.lineEdit && piece.text.contains(u'\n')) continue;
      QAccessibleTextInterface* text = textOf(widget);
      ASSERT_NE(text, nullptr);
      int start = -1, end = -1;
      QString answer;
      switch (piece.side) {
        case Side::before: answer = text->textBeforeOffset(piece.offset, piece.boundary, &start, &end); break;
        case Side::at: answer = text->textAtOffset(piece.offset, piece.boundary, &start, &end); break;
        case Side::after: answer = text->textAfterOffset(piece.offset, piece.boundary, &start, &end); break;
      }
      EXPECT_EQ(answer, piece.expected) << piece.why << " (" << widget->metaObject()->className() << ")";
      EXPECT_EQ(start, piece.start) << piece.why << " (" << widget->metaObject()->className() << ")";
      EXPECT_EQ(end, piece.end) << piece.why << " (" << widget->metaObject()->className() << ")";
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
