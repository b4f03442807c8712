#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

#include "ui/kit/NimbraBadge.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraParagraph.h"

namespace nimbra::test {

// Whether a user can act on the widget: a standard control, or anything that takes the focus.
// Scroll bars and the viewports of scroll areas are the container's, not controls of their own.
inline bool isInteractive(const QWidget* widget) {
  if (qobject_cast<const QScrollBar*>(widget)) return false;
  if (auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget()); area && area->viewport() == widget)
    return false;
  if (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
      qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
      qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QAbstractItemView*>(widget))
    return true;
  // A read-only text box the user only reads still takes the focus to select and copy.
  return widget->focusPolicy() != Qt::NoFocus && !qobject_cast<const QAbstractScrollArea*>(widget);
}

// Every control under `root` that a user can see and act on but assistive technology cannot name:
// its class, object name and visible text, one entry a control. Hidden widgets are skipped (the
// screen reader does not meet them), and a line edit inside a combo box belongs to the combo box.
inline QStringList unnamedControls(QWidget* root) {
  QStringList unnamed;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(root) || !isInteractive(widget)) continue;
    if (qobject_cast<QComboBox*>(widget->parentWidget()) && qobject_cast<QLineEdit*>(widget)) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    const QString name = accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
    if (!name.isEmpty()) continue;
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    unnamed << QStringLiteral("%1 '%2' '%3' in %4")
                   .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text,
                        QString::fromLatin1(widget->parentWidget()->metaObject()->className()));
  }
  return unnamed;
}

// Every text under `root` that a user can see but not read whole, one entry a text with the
// reason: a one-line label narrower than its text, a wrapped label or paragraph shorter than its
// lines, a paragraph that had to elide its last line, a badge or button narrower than its label. Labels
// made to elide (captured values, see NimbraLabel::setSingleLineFit) are left alone.
// Paragraphs lose their line limit in the check, so run it last on a view.
inline QStringList cutTexts(QWidget* root) {
  QStringList cut;
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(root) || label->text().isEmpty()) continue;
    if (label->wordWrap()) {
      if (label->height() + 1 < label->heightForWidth(label->width()))
        cut << QStringLiteral("too short: ") + label->text();
    } else if (label->minimumSizeHint().width() > 0 && label->width() + 1 < label->sizeHint().width()) {
      cut << QStringLiteral("too narrow: ") + label->text();
    }
  }
  for (NimbraParagraph* paragraph : root->findChildren<NimbraParagraph*>()) {
    if (!paragraph->isVisibleTo(root) || paragraph->text().isEmpty()) continue;
    const int shown = paragraph->heightForWidth(paragraph->width());
    if (paragraph->height() + 1 < shown) cut << QStringLiteral("too short: ") + paragraph->text();
    paragraph->setMaximumLines(0);
    if (paragraph->heightForWidth(paragraph->width()) > shown) cut << QStringLiteral("elided: ") + paragraph->text();
  }
  for (NimbraBadge* badge : root->findChildren<NimbraBadge*>()) {
    if (!badge->isVisibleTo(root)) continue;
    if (badge->width() + 1 < badge->sizeHint().width()) cut << QStringLiteral("badge too narrow: ") + badge->accessibleName();
  }
  for (NimbraButton* button : root->findChildren<NimbraButton*>()) {
    if (!button->isVisibleTo(root) || button->text().isEmpty()) continue;
    if (button->width() + 1 < button->sizeHint().width()) cut << QStringLiteral("button too narrow: ") + button->text();
  }
  return cut;
}

}  // namespace nimbra::test
