// What a screen reader is told while the user works in a text: the control is reported focused
// before anything it says of its caret and selection, and every change is told at the character
// offsets the text's interface answers in, also after a character outside the BMP.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"

namespace nimbra {
namespace {

using Event = test::AccessibilityEventRecorder::Event;

// A woman technologist: three characters (two outside the BMP, joined), five UTF-16 units.
const QString kTechnologist = QStringLiteral("👩\u200D💻");

// A window with a button that has the keyboard and a text control after it in the tab order.
struct Form {
  explicit Form(QWidget* control) {
    installNimbraAccessibility();
    auto* layout = new QVBoxLayout(&window);
    button = new QPushButton(QStringLiteral("Before"), &window);
    layout->addWidget(button);
    control->setParent(&window);
    layout->addWidget(control);
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    button->setFocus(Qt::OtherFocusReason);
  }
  QWidget window;
  QPushButton* button;
};

std::vector<Event> eventsAbout(const test::AccessibilityEventRecorder& recorder, const QObject* object) {
  std::vector<Event> found;
  for (const Event& event : recorder.events())
    if (event.object == object) found.push_back(event);
  return found;
}

QString describe(const std::vector<Event>& events) {
  QStringList types;
  for (const Event& event : events) types << QString::number(static_cast<int>(event.type), 16);
  return types.join(u' ');
}

// Tabbing into a field selects its text, which the toolkit tells before the field's focus: a
// screen reader drops what an object that is not its focus says, then has nothing to say of the
// focus. The focus comes first, the caret and the selection after it, for an empty field, a
// filled one (its whole text selected) and a text editor.
TEST(AccessibleTextEventTest, AControlTabbedIntoIsFocusedBeforeItsCaretAndSelection) {
  struct Case {
    const char* name;
    std::function<QWidget*()> make;
    int selectionEnd;  // in characters; -1: nothing selected
  };
  const std::vector<Case> cases = {
      {"empty field", [] { return new QLineEdit(); }, -1},
      {"filled field", [] { return new QLineEdit(QStringLiteral("hello ") + kTechnologist); }, 9},
      {"text editor", [] {
         auto* edit = new QPlainTextEdit(kTechnologist + QStringLiteral(" body"));
         edit->setTabChangesFocus(true);
         return edit;
       }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* control = c.make();
    Form form(control);
    test::AccessibilityEventRecorder recorder;
    QTest::keyClick(form.button, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), control);

    const std::vector<Event> events = eventsAbout(recorder, control);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().type, QAccessible::Focus) << "events about the control: " << describe(events).toStdString();
    EXPECT_EQ(recorder.eventsOf(QAccessible::Focus, control).size(), 1u);
    const std::vector<Event> selections = recorder.eventsOf(QAccessible::TextSelectionChanged, control);
    if (c.selectionEnd < 0) continue;
    ASSERT_FALSE(selections.empty()) << "the field selects its text";
    EXPECT_EQ(selections.back().selectionStart, 0);
    EXPECT_EQ(selections.back().selectionEnd, c.selectionEnd);
  }
}

// A program that opens an editor fills its field and then gives it the keyboard: the field's text
// events come before its focus, and a screen reader that reads them once the field has the
// keyboard takes the field as reached, and says nothing of it when the focus comes.
TEST(AccessibleTextEventTest, AFieldFilledAndThenGivenTheKeyboardIsFocusedBeforeItsText) {
  auto* field = new QLineEdit();
  Form form(field);
  test::AccessibilityEventRecorder recorder;
  field->setText(QStringLiteral("example.com"));
  field->setFocus(Qt::OtherFocusReason);
  field->selectAll();
  const std::vector<Event> events = eventsAbout(recorder, field);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().type, QAccessible::Focus) << "events about the field: " << describe(events).toStdString();
  EXPECT_FALSE(recorder.eventsOf(QAccessible::TextSelectionChanged, field).empty());

  // Text set while the keyboard is elsewhere still reaches the bus, by the end of the turn.
  auto* other = new QLineEdit(&form.window);
  other->show();
  recorder.clear();
  other->setText(QStringLiteral("later"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(recorder.eventsOf(QAccessible::TextUpdated, other).empty() &&
               recorder.eventsOf(QAccessible::TextInserted, other).empty());
}

// Caret moves that come later, with the focus already told, go out at once and in order.
TEST(AccessibleTextEventTest, AFocusedFieldsCaretMovesAreToldAtOnce) {
  auto* field = new QLineEdit(QStringLiteral("hello world"));
  Form form(field);
  field->setFocus(Qt::TabFocusReason);
  test::AccessibilityEventRecorder recorder;
  QTest::keyClick(field, Qt::Key_Home);
  QTest::keyClick(field, Qt::Key_Right, Qt::ControlModifier);
  const std::vector<Event> carets = recorder.eventsOf(QAccessible::TextCaretMoved, field);
  ASSERT_FALSE(carets.empty());
  EXPECT_EQ(carets.back().cursorPosition, 6);
  EXPECT_TRUE(recorder.focusEvents().empty());
}

// Ctrl+Right and Ctrl+Left move the caret by the toolkit's words, and a screen reader reads, at
// each offset the caret is reported at, the word the text's interface gives there: each stop of
// the caret starts a word, and the word runs to the next stop, in a field and in both editors,
// for header lines, addresses, CJK without spaces, emoji sequences, a Persian word with its
// non-joiner, blanks at both ends, and paragraphs (an editor also stops at a paragraph's end).
TEST(AccessibleTextEventTest, WordsStartWhereCtrlArrowsPutTheCaret) {
  struct Text {
    QString text;
    QStringList words;  // read one after the other with Ctrl+Right (not given: not checked)
  };
  const std::vector<Text> texts = {
      {QStringLiteral("X-Trace-Id: abc"), {"X", "-", "Trace", "-", "Id", ": ", "abc"}},
      {QStringLiteral("开发者 ") + kTechnologist, {QStringLiteral("开发者 "), kTechnologist}},
      {QStringLiteral("https://example.com/api/v1/items?id=42&sort=name#top"), {}},
      {QStringLiteral("Content-Type: application/json; charset=utf-8"), {}},
      {QStringLiteral("无请求体，用于调试。 end"), {QStringLiteral("无请求体，用于调试。 "), QStringLiteral("end")}},
      {QStringLiteral("  lead  and_more  'quoted'  "), {"  ", "lead  ", "and_more  ", "'", "quoted", "'  "}},
      {QStringLiteral("\"persian\": \"می\u200Cخواهم ") + kTechnologist + u'"', {}},
      {kTechnologist + kTechnologist + QStringLiteral(" x\ty"), {kTechnologist + kTechnologist + u' ', "x\t", "y"}},
      {QStringLiteral("one\ntwo three\n\nfour"), {"one", "\n", "two ", "three", "\n", "\n", "four"}},
  };
  struct Kind {
    const char* name;
    std::function<QWidget*(const QString&)> make;
    bool multiLine;
  };
  const std::vector<Kind> kinds = {
      {"field", [](const QString& text) { return new QLineEdit(text); }, false},
      {"plain text editor",
       [](const QString& text) {
         auto* edit = new QPlainTextEdit(text);
         edit->setTabChangesFocus(true);
         return edit;
       },
       true},
      {"text editor",
       [](const QString& text) {
         auto* edit = new QTextEdit();
         edit->setPlainText(text);
         return edit;
       },
       true},
  };
  for (const Kind& kind : kinds) {
    for (const Text& text : texts) {
      if (!kind.multiLine && text.text.contains(u'\n')) continue;
      SCOPED_TRACE(std::string(kind.name) + " holding \"" + text.text.toStdString() + '"');
      QWidget* control = kind.make(text.text);
      Form form(control);
      control->setFocus(Qt::TabFocusReason);
      QTest::keyClick(control, Qt::Key_Home, Qt::ControlModifier);  // an editor's start
      QTest::keyClick(control, Qt::Key_Home);                        // a field's
      QAccessibleTextInterface* accessible = QAccessible::queryAccessibleInterface(control)->textInterface();
      const int count = accessible->characterCount();

      // The caret as the bus is told it, from the start to the end by Ctrl+Right, and back.
      test::AccessibilityEventRecorder recorder;
      std::vector<int> stops = {0};
      for (int press = 0; press < 100 && stops.back() < count; ++press) {
        QTest::keyClick(control, Qt::Key_Right, Qt::ControlModifier);
        const std::vector<Event> carets = recorder.eventsOf(QAccessible::TextCaretMoved, control);
        ASSERT_FALSE(carets.empty());
        ASSERT_GT(carets.back().cursorPosition, stops.back()) << "press " << press;
        ASSERT_EQ(carets.back().cursorPosition, accessible->cursorPosition());
        stops.push_back(carets.back().cursorPosition);
      }
      ASSERT_EQ(stops.back(), count);
      std::vector<int> back = {count};
      for (int press = 0; press < 100 && back.back() > 0; ++press) {
        QTest::keyClick(control, Qt::Key_Left, Qt::ControlModifier);
        back.push_back(recorder.eventsOf(QAccessible::TextCaretMoved, control).back().cursorPosition);
      }
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(back, stops) << "Ctrl+Left stops where Ctrl+Right does";

      // Every offset's word runs from the stop at or before it to the next stop (the last word at
      // the end), and the words read one after the other are the text.
      QStringList words;
      for (int offset = 0; offset <= count; ++offset) {
        auto next = offset < count ? std::upper_bound(stops.begin(), stops.end(), offset) : stops.end() - 1;
        int start = -1, end = -1;
        const QString word = accessible->textAtOffset(offset, QAccessible::WordBoundary, &start, &end);
        EXPECT_EQ(std::pair(start, end), std::pair(*(next - 1), *next)) << "offset " << offset;
        if (offset == start && offset < count) words << word;
      }
      EXPECT_EQ(words.join(QString()), text.text);
      if (!text.words.isEmpty()) {
        EXPECT_EQ(words, text.words);
      }
    }
  }
}

// Typing after an emoji, deleting it with Backspace or Delete: each change is told at the offset
// the field's text interface counts, the removed character whole (never one half of it), and the
// caret where the interface says it is.
TEST(AccessibleTextEventTest, ChangesAfterACharacterOutsideTheBmpAreToldAtCharacterOffsets) {
  auto* field = new QLineEdit(kTechnologist);
  Form form(field);
  field->setFocus(Qt::TabFocusReason);
  field->end(false);
  QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(field)->textInterface();
  test::AccessibilityEventRecorder recorder;

  QTest::keyClicks(field, QStringLiteral("ab"));
  std::vector<Event> inserted = recorder.eventsOf(QAccessible::TextInserted, field);
  ASSERT_EQ(inserted.size(), 2u);
  EXPECT_EQ(inserted[0].changePosition, 3);
  EXPECT_EQ(inserted[0].textInserted, "a");
  EXPECT_EQ(inserted[1].changePosition, 4);
  const std::vector<Event> carets = recorder.eventsOf(QAccessible::TextCaretMoved, field);
  ASSERT_FALSE(carets.empty());
  EXPECT_EQ(carets.back().cursorPosition, 5);
  EXPECT_EQ(carets.back().cursorPosition, text->cursorPosition());

  // Backspace takes b, then a, then 💻 (two units, one character).
  recorder.clear();
  for (int i = 0; i < 3; ++i) QTest::keyClick(field, Qt::Key_Backspace);
  std::vector<Event> removed = recorder.eventsOf(QAccessible::TextRemoved, field);
  ASSERT_EQ(removed.size(), 3u);
  EXPECT_EQ(removed[0].changePosition, 4);
  EXPECT_EQ(removed[1].changePosition, 3);
  EXPECT_EQ(removed[2].changePosition, 2);
  EXPECT_EQ(removed[2].textRemoved, QStringLiteral("💻"));
  EXPECT_EQ(field->text(), QStringLiteral("👩\u200D"));

  // Delete at the start takes the whole sequence left (👩 and the joiner), each character whole.
  field->setText(kTechnologist + QStringLiteral("x"));
  field->home(false);
  recorder.clear();
  QTest::keyClick(field, Qt::Key_Delete);
  removed = recorder.eventsOf(QAccessible::TextRemoved, field);
  QStringList texts;
  for (const Event& event : removed) {
    EXPECT_EQ(event.changePosition, 0);
    texts << event.textRemoved;
  }
  EXPECT_EQ(texts, QStringList({QStringLiteral("👩"), QStringLiteral("\u200D"), QStringLiteral("💻")}));
  EXPECT_EQ(field->text(), QStringLiteral("x"));

  // Typed into the middle, after the sequence, and selected with the keyboard.
  field->setText(kTechnologist + QStringLiteral(" end"));
  field->home(false);
  QTest::keyClick(field, Qt::Key_Right);  // over the whole sequence
  recorder.clear();
  QTest::keyClicks(field, QStringLiteral("!"));
  inserted = recorder.eventsOf(QAccessible::TextInserted, field);
  ASSERT_EQ(inserted.size(), 1u);
  EXPECT_EQ(inserted[0].changePosition, 3);
  QTest::keyClick(field, Qt::Key_End, Qt::ShiftModifier);
  const std::vector<Event> selections = recorder.eventsOf(QAccessible::TextSelectionChanged, field);
  ASSERT_FALSE(selections.empty());
  EXPECT_EQ(selections.back().selectionStart, 4);
  EXPECT_EQ(selections.back().selectionEnd, 8);
}

// A text editor tells its changes after making them; the offsets are characters all the same.
TEST(AccessibleTextEventTest, AnEditorsChangesAfterAnEmojiAreToldAtCharacterOffsets) {
  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "QPlainTextEdit" : "QTextEdit");
    QWidget* editor = plain ? static_cast<QWidget*>(new QPlainTextEdit(kTechnologist))
                            : static_cast<QWidget*>(new QTextEdit());
    if (!plain) static_cast<QTextEdit*>(editor)->setPlainText(kTechnologist);
    Form form(editor);
    editor->setFocus(Qt::TabFocusReason);
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    test::AccessibilityEventRecorder recorder;
    QTest::keyClicks(editor, QStringLiteral("a"));
    const std::vector<Event> inserted = recorder.eventsOf(QAccessible::TextInserted, editor);
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0].changePosition, 3);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Backspace);
    const std::vector<Event> removed = recorder.eventsOf(QAccessible::TextRemoved, editor);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].changePosition, 3);
    EXPECT_EQ(removed[1].changePosition, 2);
    const std::vector<Event> carets = recorder.eventsOf(QAccessible::TextCaretMoved, editor);
    ASSERT_FALSE(carets.empty());
    EXPECT_EQ(carets.back().cursorPosition, 2);
  }
}

}  // namespace
}  // namespace nimbra
