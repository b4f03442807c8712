#include "ui/shell/NimbraLegalDocumentView.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraPalette.h"
#include "ui/shell/NimbraLegalDocumentKind.h"
#include "ui/shell/NimbraLegalTexts.h"

namespace nimbra {
namespace {

// The list's inset from the card's edges, the cards' padding and the gaps of the list.
constexpr int kListInset = 26;
constexpr int kListBottom = 20;
constexpr int kCardPadding = 15;
constexpr int kCardGap = 18;
constexpr int kTitleToParagraph = 8;
constexpr int kTitleToIntroduction = 6;
constexpr double kCardRadius = 12;
constexpr int kParagraphLineSpacing = 5;

QTextCharFormat characters(int pixelSize, QFont::Weight weight, const QColor& color) {
  QTextCharFormat format;
  format.setFont(nimbraFont(pixelSize, weight), QTextCharFormat::FontPropertiesAll);
  format.setForeground(color);
  return format;
}

QTextBlockFormat block(int top, int bottom, int side, int lineSpacing, int headingLevel) {
  QTextBlockFormat format;
  format.setTopMargin(top);
  format.setBottomMargin(bottom);
  format.setLeftMargin(side);
  format.setRightMargin(side);
  if (lineSpacing > 0) format.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
  format.setHeadingLevel(headingLevel);
  return format;
}

}  // namespace

NimbraLegalDocumentView::NimbraLegalDocumentView(QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  // A caret the arrows move: what a screen reader follows line by line.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setTabChangesFocus(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setContextMenuPolicy(Qt::NoContextMenu);
  auto& appearance = NimbraAppearance::instance();
  connect(&appearance, &NimbraAppearance::colorSchemeChanged, this, &NimbraLegalDocumentView::rebuild);
  connect(&appearance, &NimbraAppearance::fontsChanged, this, &NimbraLegalDocumentView::rebuild);
}

void NimbraLegalDocumentView::showDocument(NimbraLegalDocument document) {
  document_ = document;
  rebuild();
}

void NimbraLegalDocumentView::rebuild() {
  build();
  breakAtWraps();
  moveCursor(QTextCursor::Start);
  verticalScrollBar()->setValue(0);
  viewport()->update();
}

// The text of the document in the colours of the scheme in effect: the card shows through.
void NimbraLegalDocumentView::build() {
  const NimbraPalette palette = NimbraPalette::current();
  QPalette colors = this->palette();
  colors.setColor(QPalette::Base, Qt::transparent);
  colors.setColor(QPalette::Text, palette.primaryText());
  colors.setColor(QPalette::Highlight, withOpacity(nimbraGreen(), 0.35));
  colors.setColor(QPalette::HighlightedText, palette.primaryText());
  setPalette(colors);

  const QString title = nimbraLegalDocumentTitle(document_);
  setNimbraAccessibleName(this, title);
  QTextDocument* text = QTextEdit::document();
  text->clear();
  text->setDocumentMargin(0);
  text->setUndoRedoEnabled(false);
  QTextFrameFormat frame = text->rootFrame()->frameFormat();
  frame.setLeftMargin(kListInset);
  frame.setRightMargin(kListInset);
  frame.setTopMargin(0);
  frame.setBottomMargin(kListBottom);
  text->rootFrame()->setFrameFormat(frame);

  QTextCursor cursor(text);
  const QTextCharFormat titleCharacters = characters(20, QFont::Bold, palette.primaryText());
  cursor.setBlockFormat(block(0, 0, 0, 0, 1));
  cursor.setBlockCharFormat(titleCharacters);
  cursor.insertText(title, titleCharacters);
  const QTextCharFormat introductionCharacters = characters(12, QFont::Normal, palette.secondaryText());
  cursor.insertBlock(block(kTitleToIntroduction, 0, 0, 3, 0), introductionCharacters);
  cursor.insertText(nimbraLegalDocumentIntroduction(document_), introductionCharacters);

  const QTextCharFormat sectionTitleCharacters = characters(14, QFont::DemiBold, nimbraDeepGreen());
  const QTextCharFormat paragraphCharacters = characters(12, QFont::Normal, withOpacity(palette.primaryText(), 0.88));
  sectionTitles_.clear();
  sectionBlocks_.clear();
  for (const NimbraLegalSection& section : nimbraLegalDocumentSections(document_)) {
    const bool alone = section.paragraphs.isEmpty();
    // The text's vertical margins collapse (the larger of two that meet counts): after a card,
    // the space holds its padding, the gap and the next card's padding.
    // The last paragraph's line spacing lies below its text: it counts towards the gap.
    const int above = sectionBlocks_.empty() ? kCardGap + kCardPadding
                                             : kCardPadding + kCardGap + kCardPadding - kParagraphLineSpacing;
    cursor.insertBlock(block(above, alone ? kCardPadding : 0, kCardPadding, 0, 2), sectionTitleCharacters);
    cursor.insertText(section.title, sectionTitleCharacters);
    const int first = cursor.block().blockNumber();
    for (qsizetype i = 0; i < section.paragraphs.size(); ++i) {
      const bool last = i + 1 == section.paragraphs.size();
      cursor.insertBlock(block(kTitleToParagraph, last ? kCardPadding : 0, kCardPadding, kParagraphLineSpacing, 0),
                         paragraphCharacters);
      cursor.insertText(section.paragraphs[i], paragraphCharacters);
    }
    sectionBlocks_.emplace_back(first, cursor.block().blockNumber());
    sectionTitles_ << section.title;
  }
}

// Each paragraph is broken where it wraps at the width shown: the text's lines are the lines on
// screen, so a screen reader that reads the line the caret moved to reads what the eye sees there.
void NimbraLegalDocumentView::breakAtWraps() {
  QTextDocument* text = QTextEdit::document();
  const int width = viewport()->width();
  brokenForWidth_ = width;
  text->setTextWidth(width);
  QAbstractTextDocumentLayout* layout = text->documentLayout();
  std::vector<int> breaks;
  for (QTextBlock each = text->begin(); each.isValid(); each = each.next()) {
    layout->blockBoundingRect(each);  // lays the block out
    const QTextLayout* lines = each.layout();
    for (int i = 0; i + 1 < lines->lineCount(); ++i) {
      const QTextLine line = lines->lineAt(i);
      breaks.push_back(each.position() + line.textStart() + line.textLength());
    }
  }
  QTextCursor cursor(text);
  for (auto at = breaks.rbegin(); at != breaks.rend(); ++at) {
    cursor.setPosition(*at);
    cursor.insertText(QString(QChar::LineSeparator));
  }
}

std::vector<NimbraLegalDocumentView::Heading> NimbraLegalDocumentView::headings() const {
  std::vector<Heading> found;
  const QTextDocument* text = QTextEdit::document();
  for (QTextBlock each = text->begin(); each.isValid(); each = each.next()) {
    if (const int level = each.blockFormat().headingLevel(); level > 0) {
      QString shown = each.text();
      shown.replace(QChar::LineSeparator, u' ');
      found.push_back({shown, level});
    }
  }
  return found;
}

void NimbraLegalDocumentView::resizeEvent(QResizeEvent* event) {
  QTextEdit::resizeEvent(event);
  if (viewport()->width() == brokenForWidth_) return;
  // Where the reader was stays in view: the caret keeps its place among the characters.
  const QString before = QTextEdit::document()->toPlainText().left(textCursor().position());
  const int characters = static_cast<int>(before.size() - before.count(QChar::LineSeparator));
  build();
  breakAtWraps();
  QTextCursor cursor(QTextEdit::document());
  const QString after = QTextEdit::document()->toPlainText();
  int position = 0;
  for (int seen = 0; position < after.size() && seen < characters; ++position)
    if (after[position] != QChar::LineSeparator) ++seen;
  cursor.setPosition(std::min(position, QTextEdit::document()->characterCount() - 1));
  setTextCursor(cursor);
}

// The section cards behind the text, as the list's cards are drawn.
void NimbraLegalDocumentView::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const NimbraPalette palette = NimbraPalette::current();
    const QTextDocument* text = QTextEdit::document();
    const double offset = -verticalScrollBar()->value();
    const double right = viewport()->width() - kListInset;
    for (const auto& [first, last] : sectionBlocks_) {
      const QTextBlock top = text->findBlockByNumber(first);
      const QTextBlock bottom = text->findBlockByNumber(last);
      if (!top.isValid() || !bottom.isValid() || !top.layout() || !bottom.layout()) continue;
      const double y = top.layout()->position().y() - kCardPadding + offset;
      // The card ends its padding below the last line's text (not below the line spacing after it).
      const QTextLayout* lastLines = bottom.layout();
      const double textBottom = lastLines->lineCount() > 0
                                    ? lastLines->lineAt(lastLines->lineCount() - 1).naturalTextRect().bottom()
                                    : lastLines->boundingRect().height();
      const double end = lastLines->position().y() + textBottom + kCardPadding + offset;
      if (end < 0 || y > viewport()->height()) continue;
      const QRectF card(kListInset + 0.5, y + 0.5, right - kListInset - 1, end - y - 1);
      const QPainterPath shape = nimbraRoundedRect(card, kCardRadius);
      painter.fillPath(shape, palette.surface());
      painter.setPen(QPen(palette.border(), 1.0));
      painter.drawPath(shape);
    }
  }
  QTextEdit::paintEvent(event);
}

}  // namespace nimbra
