#include "ui/shell/NimbraLegalDocumentView.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include "localization/Localization.h"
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

// What a paragraph of the text is, kept as its block's user state for its look.
enum class Part { title, introduction, sectionTitle, paragraph };

// The look of each part, in the scheme and fonts in effect.
QTextCharFormat charactersOf(Part part) {
  const NimbraPalette palette = NimbraPalette::current();
  switch (part) {
    case Part::title: return characters(20, QFont::Bold, palette.primaryText());
    case Part::introduction: return characters(12, QFont::Normal, palette.secondaryText());
    case Part::sectionTitle: return characters(14, QFont::DemiBold, nimbraDeepGreen());
    case Part::paragraph: break;
  }
  return characters(12, QFont::Normal, withOpacity(palette.primaryText(), 0.88));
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
  QTextDocument* text = QTextEdit::document();
  text->setDocumentMargin(0);
  text->setUndoRedoEnabled(false);
  auto& appearance = NimbraAppearance::instance();
  connect(&appearance, &NimbraAppearance::colorSchemeChanged, this, &NimbraLegalDocumentView::restyle);
  connect(&appearance, &NimbraAppearance::fontsChanged, this, &NimbraLegalDocumentView::followAppearance);
}

void NimbraLegalDocumentView::showDocument(NimbraLegalDocument document) {
  document_ = document;
  write();
  moveCursor(QTextCursor::Start);
  verticalScrollBar()->setValue(0);
  viewport()->update();
}

// The fonts follow the interface language: in another language the text is written anew in it
// (and read from its beginning); otherwise only the look changes.
void NimbraLegalDocumentView::followAppearance() {
  if (language_ != currentInterfaceLanguageCode()) {
    showDocument(document_);
    return;
  }
  restyle();
}

// The card shows through the text.
void NimbraLegalDocumentView::applyTextColors() {
  const NimbraPalette palette = NimbraPalette::current();
  QPalette colors = this->palette();
  colors.setColor(QPalette::Base, Qt::transparent);
  colors.setColor(QPalette::Text, palette.primaryText());
  colors.setColor(QPalette::Highlight, withOpacity(nimbraGreen(), 0.35));
  colors.setColor(QPalette::HighlightedText, palette.primaryText());
  setPalette(colors);
}

// The document's text, written in one edit: the toolkit tells assistive technology of each
// change of the text, and a screen reader that is told of two hundred pieces falls seconds
// behind; one edit is one change.
void NimbraLegalDocumentView::write() {
  applyTextColors();
  language_ = currentInterfaceLanguageCode();
  const QString title = nimbraLegalDocumentTitle(document_);
  setNimbraAccessibleName(this, title);
  QTextDocument* text = QTextEdit::document();
  QTextCursor cursor(text);
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.removeSelectedText();
  QTextFrameFormat frame = text->rootFrame()->frameFormat();
  frame.setLeftMargin(kListInset);
  frame.setRightMargin(kListInset);
  frame.setTopMargin(0);
  frame.setBottomMargin(kListBottom);
  text->rootFrame()->setFrameFormat(frame);

  const auto paragraph = [&cursor](Part part, const QString& shown) {
    const QTextCharFormat look = charactersOf(part);
    cursor.setBlockCharFormat(look);
    cursor.insertText(shown, look);
    cursor.block().setUserState(static_cast<int>(part));
  };
  cursor.setBlockFormat(block(0, 0, 0, 0, 1));
  paragraph(Part::title, title);
  cursor.insertBlock(block(kTitleToIntroduction, 0, 0, 3, 0));
  paragraph(Part::introduction, nimbraLegalDocumentIntroduction(document_));

  sectionTitles_.clear();
  sectionBlocks_.clear();
  for (const NimbraLegalSection& section : nimbraLegalDocumentSections(document_)) {
    const bool alone = section.paragraphs.isEmpty();
    // The text's vertical margins collapse (the larger of two that meet counts): after a card,
    // the space holds its padding, the gap and the next card's padding.
    // The last paragraph's line spacing lies below its text: it counts towards the gap.
    const int above = sectionBlocks_.empty() ? kCardGap + kCardPadding
                                             : kCardPadding + kCardGap + kCardPadding - kParagraphLineSpacing;
    cursor.insertBlock(block(above, alone ? kCardPadding : 0, kCardPadding, 0, 2));
    paragraph(Part::sectionTitle, section.title);
    const int first = cursor.block().blockNumber();
    for (qsizetype i = 0; i < section.paragraphs.size(); ++i) {
      const bool last = i + 1 == section.paragraphs.size();
      cursor.insertBlock(block(kTitleToParagraph, last ? kCardPadding : 0, kCardPadding, kParagraphLineSpacing, 0));
      paragraph(Part::paragraph, section.paragraphs[i]);
    }
    sectionBlocks_.emplace_back(first, cursor.block().blockNumber());
    sectionTitles_ << section.title;
  }
  cursor.endEditBlock();
}

// A new colour scheme or font leaves the text as it is: the reader keeps the caret, and the line
// at the top of the view stays there, at the same height.
void NimbraLegalDocumentView::restyle() {
  applyTextColors();
  const QTextCursor top = cursorForPosition(QPoint(0, 0));
  const int aboveTop = cursorRect(top).top();
  {
    // Only the look changes. The toolkit would report the text replaced (new formats are a change
    // of the document), and a screen reader in the text would read the whole document out anew.
    const QSignalBlocker quiet(QTextEdit::document());
    QTextCursor cursor(QTextEdit::document());
    cursor.beginEditBlock();
    for (QTextBlock each = QTextEdit::document()->begin(); each.isValid(); each = each.next()) {
      const QTextCharFormat look = charactersOf(static_cast<Part>(each.userState()));
      QTextCursor paragraph(each);
      paragraph.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
      paragraph.setCharFormat(look);
      paragraph.setBlockCharFormat(look);
    }
    cursor.endEditBlock();
  }
  // Laid out to its end, so the scroll range is the whole text's again.
  QTextEdit::document()->documentLayout()->documentSize();
  verticalScrollBar()->setValue(verticalScrollBar()->value() + cursorRect(top).top() - aboveTop);
  viewport()->update();
}

std::vector<NimbraLegalDocumentView::Heading> NimbraLegalDocumentView::headings() const {
  std::vector<Heading> found;
  const QTextDocument* text = QTextEdit::document();
  for (QTextBlock each = text->begin(); each.isValid(); each = each.next()) {
    if (const int level = each.blockFormat().headingLevel(); level > 0) found.push_back({each.text(), level});
  }
  return found;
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
    QAbstractTextDocumentLayout* lines = text->documentLayout();
    for (const auto& [first, last] : sectionBlocks_) {
      const QTextBlock top = text->findBlockByNumber(first);
      const QTextBlock bottom = text->findBlockByNumber(last);
      if (!top.isValid() || !bottom.isValid() || !top.layout() || !bottom.layout()) continue;
      // The toolkit lays a new text out a piece at a time and paints in between; a block not yet
      // laid out sits at the top. Asking for the section's last block lays the text out to it.
      lines->blockBoundingRect(bottom);
      const double y = top.layout()->position().y() - kCardPadding + offset;
      // The cards come in the text's order: the rest are below the view too (and stay unlaid).
      if (y > viewport()->height()) break;
      // The card ends its padding below the last line's text (not below the line spacing after it).
      const QTextLayout* lastLines = bottom.layout();
      const double textBottom = lastLines->lineCount() > 0
                                    ? lastLines->lineAt(lastLines->lineCount() - 1).naturalTextRect().bottom()
                                    : lastLines->boundingRect().height();
      const double end = lastLines->position().y() + textBottom + kCardPadding + offset;
      if (end < 0) continue;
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
