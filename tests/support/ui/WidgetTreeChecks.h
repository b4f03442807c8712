#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

#include "tests/support/ui/WheelSteps.h"
#include "ui/kit/NimbraBadge.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraTabOrder.h"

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
  // A read-only text box the user only reads still takes the focus to select and copy, and a
  // scroll area that Tab stops at is where the keyboard scrolls: both are met by name.
  if (qobject_cast<const QAbstractScrollArea*>(widget)) return (widget->focusPolicy() & Qt::TabFocus) != 0;
  return widget->focusPolicy() != Qt::NoFocus;
}

// The name a screen reader reads for a control when the keyboard stops on it. A scroll area may be
// named only then: around the controls inside it, a named region is context that a screen reader
// introduces, loose texts and all, whenever the keyboard comes in from outside.
inline QString nameAtItsStop(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  if (!accessible) return QString();
  QString name = accessible->text(QAccessible::Name).trimmed();
  if (!name.isEmpty() || !qobject_cast<QScrollArea*>(widget) || !(widget->focusPolicy() & Qt::TabFocus))
    return name;
  // The keyboard arrives and leaves, as far as the area can tell; the focus of the window (which
  // a modal layer above may hold) stays where it is.
  QFocusEvent arrives(QEvent::FocusIn, Qt::TabFocusReason);
  QCoreApplication::sendEvent(widget, &arrives);
  name = accessible->text(QAccessible::Name).trimmed();
  QFocusEvent leaves(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(widget, &leaves);
  return name;
}

// Every control under `root` that a user can see and act on but assistive technology cannot name:
// its class, object name and visible text, one entry a control. Hidden widgets are skipped (the
// screen reader does not meet them), and a line edit inside a combo box belongs to the combo box.
inline QStringList unnamedControls(QWidget* root) {
  QStringList unnamed;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(root) || !isInteractive(widget)) continue;
    if (qobject_cast<QComboBox*>(widget->parentWidget()) && qobject_cast<QLineEdit*>(widget)) continue;
    if (!nameAtItsStop(widget).isEmpty()) continue;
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

inline QString describeWidget(const QWidget* widget) {
  const QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget));
  return QStringLiteral("%1 '%2' '%3' in %4")
      .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
           accessible ? accessible->text(QAccessible::Name) : QString(),
           widget->parentWidget() ? QString::fromLatin1(widget->parentWidget()->metaObject()->className()) : QString());
}

// The text a widget shows through its own text property; none for widgets that have no such
// property (they paint what they show, and their accessible role says whether it is text).
inline std::optional<QString> shownText(const QWidget* widget) {
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* paragraph = qobject_cast<const NimbraParagraph*>(widget)) return paragraph->text();
  if (auto* badge = qobject_cast<const NimbraBadge*>(widget)) return badge->title();
  return std::nullopt;
}

inline bool isTextRole(QAccessible::Role role) {
  switch (role) {
    case QAccessible::StaticText:
    case QAccessible::Paragraph:
    case QAccessible::Heading:
    case QAccessible::Note:
    case QAccessible::Notification:
    case QAccessible::Cell:
    case QAccessible::ColumnHeader:
    case QAccessible::RowHeader:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
    case QAccessible::Link:
    case QAccessible::Document:
    case QAccessible::EditableText:
      return true;
    default:
      return false;
  }
}

// Every text under `root` that a user can see and a screen reader reads as nothing: a widget
// that shows a text (label, button, paragraph, badge) or that is announced as text (static
// text, a cell, a list item, a document...), whose accessible name and text content are both
// empty. A label that paints its content itself, with an empty text property, is caught by
// its role. Hidden widgets are skipped.
inline QStringList unreadableTexts(QWidget* root) {
  QStringList unreadable;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(root)) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    const std::optional<QString> shown = shownText(widget);
    const bool bearsText = (shown && !shown->trimmed().isEmpty()) || (accessible && isTextRole(accessible->role()));
    if (!bearsText) continue;
    if (!accessible) {
      unreadable << QStringLiteral("no accessible interface: ") + describeWidget(widget);
      continue;
    }
    // A screen reader reads a text by its name or through its text interface; a value is what
    // it reads of a control (a picker's choice), not of a text.
    const QAccessibleTextInterface* text = accessible->textInterface();
    const bool readable = !accessible->text(QAccessible::Name).trimmed().isEmpty() ||
                          (text && !text->text(0, text->characterCount()).trimmed().isEmpty());
    if (!readable) unreadable << QStringLiteral("reads as nothing: ") + describeWidget(widget);
  }
  return unreadable;
}

// Every picker under `root` whose choice a screen reader cannot read where it looks for it: the
// accessible value and, since the desktop bus carries no value for a combo box, the picker's text
// must both be the chosen item, and the name must be the label, not the choice. Hidden pickers
// are skipped.
inline QStringList pickersWithoutReadableChoice(QWidget* root) {
  QStringList faults;
  for (QComboBox* picker : root->findChildren<QComboBox*>()) {
    if (!picker->isVisibleTo(root)) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(picker);
    if (!accessible) {
      faults << QStringLiteral("no accessible interface: ") + describeWidget(picker);
      continue;
    }
    const QString chosen = picker->currentText();
    QAccessibleTextInterface* text = accessible->textInterface();
    QStringList reasons;
    if (accessible->text(QAccessible::Value) != chosen) reasons << QStringLiteral("value is not the choice");
    if (!text || text->text(0, text->characterCount()) != chosen) reasons << QStringLiteral("text is not the choice");
    if (!chosen.isEmpty() && accessible->text(QAccessible::Name) == chosen)
      reasons << QStringLiteral("named by its choice");
    if (!reasons.isEmpty())
      faults << reasons.join(QStringLiteral(", ")) + QStringLiteral(": ") + describeWidget(picker);
  }
  return faults;
}

// Every label under `root` whose text a screen reader never reads: a label has no text to read
// but its name, so a name given to it must hold its text (it may add to it). Hidden labels are
// skipped.
inline QStringList labelsHidingTheirText(QWidget* root) {
  QStringList hidden;
  for (QLabel* label : root->findChildren<QLabel*>()) {
    const QString text = label->text().trimmed();
    if (!label->isVisibleTo(root) || text.isEmpty() || label->textFormat() == Qt::RichText) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
    if (!accessible || accessible->textInterface()) continue;
    if (!accessible->text(QAccessible::Name).contains(text))
      hidden << describeWidget(label) + QStringLiteral(" hides: ") + text;
  }
  return hidden;
}

// Every item of a list or a tab list under `root` that does not say whether it is the chosen
// one: a widget read as a page tab or a list item must be selectable, and of the items of one
// list at most one selected. Hidden widgets are skipped.
inline QStringList itemsWithoutSelection(QWidget* root) {
  QStringList faults;
  QHash<QWidget*, int> selectedIn;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(root)) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    const bool item = accessible && (accessible->role() == QAccessible::PageTab || accessible->role() == QAccessible::ListItem);
    if (!item) continue;
    const QAccessible::State state = accessible->state();
    if (!state.selectable) faults << QStringLiteral("not selectable: ") + describeWidget(widget);
    if (state.selected && ++selectedIn[widget->parentWidget()] == 2)
      faults << QStringLiteral("a second selected item: ") + describeWidget(widget);
  }
  return faults;
}

// Every checkable control under `root` that assistive technology can change past its handler:
// its accessible Toggle (or Press) must run the click a mouse would run, once, and the control
// must then report the state the click left it in; a disabled one must refuse the action. The
// actions really run, so the page's handlers answer them (a setting changes, a confirmation is
// asked for); a second action gives back what a handler changed where it can. Run it last on a
// view.
inline QStringList bypassingToggles(QWidget* root) {
  QList<QPointer<QAbstractButton>> controls;
  for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
    if (button->isCheckable() && button->isVisibleTo(root)) controls << button;
  const QString toggle = QAccessibleActionInterface::toggleAction();
  const QString press = QAccessibleActionInterface::pressAction();
  QStringList faults;
  for (const QPointer<QAbstractButton>& button : controls) {
    // An earlier action may have rebuilt or hidden part of the page.
    if (!button || !button->isVisibleTo(root) || !button->isCheckable()) continue;
    const QString what = describeWidget(button);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    QAccessibleActionInterface* actions = accessible ? accessible->actionInterface() : nullptr;
    if (!actions) {
      faults << QStringLiteral("no accessible actions: ") + what;
      continue;
    }
    auto clicks = std::make_shared<int>(0);
    QObject::connect(button, &QAbstractButton::clicked, button, [clicks] { ++*clicks; });
    const bool checkedBefore = button->isChecked();
    if (!button->isEnabled()) {
      actions->doAction(toggle);
      if (*clicks != 0 || button->isChecked() != checkedBefore) faults << QStringLiteral("changed while disabled: ") + what;
      continue;
    }
    const QStringList names = actions->actionNames();
    const QString action = names.contains(toggle) ? toggle : names.contains(press) ? press : QString();
    if (action.isEmpty()) {
      faults << QStringLiteral("no toggle action: ") + what;
      continue;
    }
    actions->doAction(action);
    if (*clicks != 1) {
      faults << QStringLiteral("the toggle bypassed the click: ") + what;
      continue;
    }
    if (!button) continue;  // the handler rebuilt the page
    // A tab that stays down while its page shows says so as selected rather than checked.
    const QAccessible::State after = QAccessible::queryAccessibleInterface(button)->state();
    if ((after.selectable ? after.selected : after.checked) != button->isChecked())
      faults << QStringLiteral("reports another state than the control's: ") + what;
    if (button->isVisibleTo(root) && button->isEnabled())
      QAccessible::queryAccessibleInterface(button)->actionInterface()->doAction(action);
  }
  return faults;
}

// Every stop of the keyboard under `root` (a widget Tab reaches, shown and enabled) that a screen
// reader meets as nothing: a container without a role (the desktop's bus carries it as a filler,
// passed over in silence, even with a name) or with no name at all.
inline QStringList rolelessTabStops(QWidget* root) {
  QStringList faults;
  for (QWidget* widget : nimbraTabStopsOf(root)) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible) {
      faults << QStringLiteral("no accessible interface: ") + describeWidget(widget);
      continue;
    }
    const QAccessible::Role role = accessible->role();
    if (role == QAccessible::Client || role == QAccessible::NoRole || role == QAccessible::Grouping)
      faults << QStringLiteral("a stop without a role: ") + describeWidget(widget);
    else if (!accessible->textInterface() && nameAtItsStop(widget).isEmpty())
      faults << QStringLiteral("a stop without a name: ") + describeWidget(widget);
  }
  return faults;
}

// The value of a control a wheel step could change; none for other widgets.
inline std::optional<QVariant> wheelValue(const QWidget* widget) {
  if (auto* picker = qobject_cast<const QComboBox*>(widget)) return picker->currentIndex();
  if (auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) return spin->text();
  if (auto* slider = qobject_cast<const QAbstractSlider*>(widget); slider && !qobject_cast<const QScrollBar*>(widget))
    return slider->value();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget); button && button->isCheckable()) return button->isChecked();
  return std::nullopt;
}

// Every control under `root` that the wheel changes or takes the focus with while the user has
// not given it the focus: pickers, spin boxes, sliders (scroll bars aside) and checkable
// buttons. The wheel turns one notch each way over every unfocused control, as the window system
// delivers it; the value and the window's focus must stay. The page may scroll and scrolls back.
inline QStringList strayWheelChanges(QWidget* root) {
  QList<QPointer<QWidget>> controls;
  for (QWidget* widget : root->findChildren<QWidget*>())
    if (widget->isVisibleTo(root) && widget->isEnabled() && wheelValue(widget)) controls << widget;
  QStringList faults;
  for (const QPointer<QWidget>& control : controls) {
    if (!control || control->hasFocus()) continue;
    const QVariant before = *wheelValue(control);
    QWidget* focus = control->window()->focusWidget();
    bool changed = false;
    for (const int steps : {-1, 1}) {
      if (!control) break;
      turnWheel(control, steps);
      changed = changed || (control && *wheelValue(control) != before);
    }
    if (!control) {
      faults << QStringLiteral("a wheel step rebuilt the page");
      continue;
    }
    if (changed) faults << QStringLiteral("the wheel changed it: ") + describeWidget(control);
    if (control->window()->focusWidget() != focus) faults << QStringLiteral("the wheel took the focus: ") + describeWidget(control);
  }
  return faults;
}

// Every object under `root`, in the accessibility tree as a screen reader walks it, that reports
// the focused state while the keyboard is elsewhere: only the control that has the keyboard is
// focused, and inside a list that has it, its current item. A second focused object is a second
// place a screen reader believes the user is (a selected row of a list the keyboard left, the
// chosen item of a closed picker's list).
inline QStringList strayFocusedStates(QWidget* root) {
  QWidget* keyboard = QApplication::focusWidget();
  QAccessibleInterface* keyboardAccessible = keyboard ? QAccessible::queryAccessibleInterface(keyboard) : nullptr;
  QStringList stray;
  std::set<QAccessible::Id> visited;
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* accessible) {
    if (!accessible || !visited.insert(QAccessible::uniqueId(accessible)).second) return;
    if (accessible->state().focused && accessible != keyboardAccessible) {
      const bool itemOfTheFocusedList =
          keyboardAccessible && qobject_cast<QAbstractItemView*>(keyboard) && accessible->parent() == keyboardAccessible;
      if (!itemOfTheFocusedList) {
        QObject* object = accessible->object();
        stray << QStringLiteral("'%1' (%2) reports the focus while the keyboard is on %3")
                     .arg(accessible->text(QAccessible::Name),
                          object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("an item"),
                          keyboard ? describeWidget(keyboard) : QStringLiteral("nothing"));
      }
    }
    for (int i = 0; i < accessible->childCount(); ++i) walk(accessible->child(i));
  };
  walk(QAccessible::queryAccessibleInterface(root));
  return stray;
}

// How many pixels of two pictures of one size differ by a colour step the eye sees.
inline int visiblyChangedPixels(const QImage& before, const QImage& after) {
  constexpr int kVisibleStep = 40;
  const QImage a = before.convertToFormat(QImage::Format_ARGB32);
  const QImage b = after.convertToFormat(QImage::Format_ARGB32);
  if (a.size() != b.size()) return a.width() * a.height();
  int changed = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int step = std::max({std::abs(qRed(left[x]) - qRed(right[x])), std::abs(qGreen(left[x]) - qGreen(right[x])),
                                 std::abs(qBlue(left[x]) - qBlue(right[x])), std::abs(qAlpha(left[x]) - qAlpha(right[x]))});
      if (step >= kVisibleStep) ++changed;
    }
  }
  return changed;
}

// The picture of `widget` as the window shows it, with a margin for a ring drawn around it
// by its container; scrolled into view first.
inline QImage windowPictureOf(QWidget* widget, int margin = 4) {
  for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(parent); area && area->widget() && area->widget()->isAncestorOf(widget))
      area->ensureWidgetVisible(widget, margin, margin);
  QWidget* window = widget->window();
  const QRect place(widget->mapTo(window, QPoint(0, 0)), widget->size());
  return window->grab(place.adjusted(-margin, -margin, margin, margin)).toImage();
}

// Every Tab stop under `root` on which the keyboard's focus cannot be seen: the stop as the
// window shows it with the keyboard on it, against the same without, must change visibly on more
// than its outline's length in pixels (a ring, a wash, its field's outline), not only in a few
// pixels (a caret) or along its rounded edge (a ring in the colour of the fill it lies on
// changes little more than the edge's smoothing). Needs the window shown and active.
// Focusing runs the stops' focus handlers, so run it last on a view; the focus goes back where
// it was.
inline QStringList unseenFocus(QWidget* root, QStringList* measured = nullptr) {
  QWidget* window = root->window();
  QPointer<QWidget> before = QApplication::focusWidget();
  window->setAttribute(Qt::WA_KeyboardFocusChange);
  QList<QPointer<QWidget>> stops;
  for (QWidget* stop : nimbraTabStopsOf(root)) stops << stop;
  QStringList unseen;
  for (const QPointer<QWidget>& stop : stops) {
    if (!stop || !stop->isVisible() || !stop->isEnabled()) continue;
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    QCoreApplication::processEvents();
    if (!stop) continue;
    const QImage without = windowPictureOf(stop);
    stop->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    if (!stop) continue;
    if (!stop->hasFocus()) {
      unseen << QStringLiteral("does not take the focus: ") + describeWidget(stop);
      continue;
    }
    const QImage with = windowPictureOf(stop);
    // The outline and a quarter again: a ring of two pixels changes twice the outline.
    const auto wantedAround = [](const QSize& size) { return (size.width() + size.height()) * 2 * 5 / 4; };
    int wanted = wantedAround(stop->size());
    int changed = visiblyChangedPixels(without, with);
    // A table whose keyboard is in one cell shows the focus around that cell: measured there,
    // against the cell's own outline, when the whole stop changes too little.
    if (changed < wanted) {
      QAccessibleInterface* table = QAccessible::queryAccessibleInterface(stop);
      QAccessibleInterface* cell = table && table->role() == QAccessible::Table ? table->focusChild() : nullptr;
      const QRect cellRect = cell ? QRect(stop->mapFromGlobal(cell->rect().topLeft()), cell->rect().size()) : QRect();
      if (cellRect.isValid() && stop->rect().contains(cellRect)) {
        constexpr int kMargin = 4;
        const QRect inPicture = cellRect.translated(kMargin, kMargin).adjusted(-kMargin, -kMargin, kMargin, kMargin);
        wanted = wantedAround(cellRect.size());
        changed = visiblyChangedPixels(without.copy(inPicture), with.copy(inPicture));
      }
    }
    const QString line = QStringLiteral("%1 changes %2 of %3 pixels it needs").arg(describeWidget(stop)).arg(changed).arg(wanted);
    if (measured) *measured << line;
    if (changed < wanted) unseen << line;
  }
  if (before) before->setFocus(Qt::OtherFocusReason);
  return unseen;
}

}  // namespace nimbra::test
