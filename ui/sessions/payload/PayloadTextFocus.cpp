#include "ui/sessions/payload/PayloadTextFocus.h"

#include <algorithm>

#include <QKeyEvent>
#include <QKeySequence>
#include <QScrollArea>
#include <QWidget>

namespace nimbra {

namespace {

constexpr int kRevealRoom = 12;

struct CaretBinding {
  QKeySequence::StandardKey key;
  PayloadCaretKey caret;
};

// Selecting keys first: where a platform binds the same key both ways, Shift means select.
constexpr CaretBinding kCaretBindings[] = {
    {QKeySequence::SelectPreviousChar, {PayloadCaretMove::previousCharacter, true}},
    {QKeySequence::SelectNextChar, {PayloadCaretMove::nextCharacter, true}},
    {QKeySequence::SelectPreviousWord, {PayloadCaretMove::previousWord, true}},
    {QKeySequence::SelectNextWord, {PayloadCaretMove::nextWord, true}},
    {QKeySequence::SelectPreviousLine, {PayloadCaretMove::previousLine, true}},
    {QKeySequence::SelectNextLine, {PayloadCaretMove::nextLine, true}},
    {QKeySequence::SelectStartOfLine, {PayloadCaretMove::lineStart, true}},
    {QKeySequence::SelectEndOfLine, {PayloadCaretMove::lineEnd, true}},
    {QKeySequence::SelectStartOfDocument, {PayloadCaretMove::textStart, true}},
    {QKeySequence::SelectEndOfDocument, {PayloadCaretMove::textEnd, true}},
    {QKeySequence::SelectPreviousPage, {PayloadCaretMove::previousPage, true}},
    {QKeySequence::SelectNextPage, {PayloadCaretMove::nextPage, true}},
    {QKeySequence::MoveToPreviousChar, {PayloadCaretMove::previousCharacter, false}},
    {QKeySequence::MoveToNextChar, {PayloadCaretMove::nextCharacter, false}},
    {QKeySequence::MoveToPreviousWord, {PayloadCaretMove::previousWord, false}},
    {QKeySequence::MoveToNextWord, {PayloadCaretMove::nextWord, false}},
    {QKeySequence::MoveToPreviousLine, {PayloadCaretMove::previousLine, false}},
    {QKeySequence::MoveToNextLine, {PayloadCaretMove::nextLine, false}},
    {QKeySequence::MoveToStartOfLine, {PayloadCaretMove::lineStart, false}},
    {QKeySequence::MoveToEndOfLine, {PayloadCaretMove::lineEnd, false}},
    {QKeySequence::MoveToStartOfDocument, {PayloadCaretMove::textStart, false}},
    {QKeySequence::MoveToEndOfDocument, {PayloadCaretMove::textEnd, false}},
    {QKeySequence::MoveToPreviousPage, {PayloadCaretMove::previousPage, false}},
    {QKeySequence::MoveToNextPage, {PayloadCaretMove::nextPage, false}},
};

}  // namespace

std::optional<PayloadCaretKey> payloadCaretKey(const QKeyEvent* event) {
  for (const CaretBinding& binding : kCaretBindings)
    if (event->matches(binding.key)) return binding.caret;
  return std::nullopt;
}

bool isPayloadTextShortcut(const QKeyEvent* event) {
  return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll);
}

void revealInScrollAreas(QWidget* widget, const QRect& rect) {
  for (QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(ancestor);
    if (!area || !area->widget() || !area->widget()->isAncestorOf(widget)) continue;
    const QRect inContent(widget->mapTo(area->widget(), rect.topLeft()), rect.size());
    const QPoint center = inContent.center();
    // Margins past half the viewport would make the area swing between the two ends.
    const QSize viewport = area->viewport()->size();
    area->ensureVisible(center.x(), center.y(), std::min(inContent.width() / 2 + kRevealRoom, viewport.width() / 2),
                        std::min(inContent.height() / 2 + kRevealRoom, viewport.height() / 2));
  }
}

}  // namespace nimbra
