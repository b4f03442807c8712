#pragma once

#include <vector>

#include <QPoint>
#include <QPointer>
#include <QWidget>

namespace nimbra {

// Where the keyboard is: the control that has it, the part of the window it lies in (a page,
// the sidebar, the status bar, a modal layer), and its place there. Taken while the control
// stands, asked later, when it may have been hidden, disabled or destroyed, where the keyboard
// goes instead so that it stays where the user is.
class NimbraFocusSpot {
 public:
  NimbraFocusSpot() = default;
  explicit NimbraFocusSpot(QWidget* control);

  QWidget* control() const { return control_; }
  QWidget* part() const { return part_; }
  // Taken of no control: there was nowhere the keyboard was.
  bool isEmpty() const { return !taken_; }

  // Where the keyboard goes: the control itself while it can take it; else, inside the same
  // part (or the part that now stands where it stood, when the part went too or is no longer
  // shown: a page built anew), the Tab stop that now stands at its place (the control that replaced it, or the next
  // row that moved up into it), else the next Tab stop in reading order, else the one before.
  // Null when no part stands there or it holds no Tab stop.
  QWidget* successor() const;

  // The part of the window `widget` lies in: its innermost ancestor marked as a part (the root
  // view marks the page, the sidebar and the status bar; a modal layer is one), else its window.
  static QWidget* partOf(const QWidget* widget);
  // Marks `widget` as a part of its window for the keyboard; a modal layer marks itself as one.
  static void markPart(QWidget* widget);
  static void markLayer(QWidget* layer);

  // Where the keyboard starts in `window` when it has nowhere to return to (the first start's
  // consent came up before anything had the keyboard): its first Tab stop in reading order
  // outside every modal layer. Null when there is none.
  static QWidget* startOf(QWidget* window);

 private:
  QPointer<QWidget> control_;
  QPointer<QWidget> part_;
  QPointer<QWidget> window_;
  // A modal layer that goes takes its controls' places with it: what lies beneath stood there
  // all along and replaced nothing.
  bool partIsLayer_ = false;
  bool taken_ = false;
  // The centre and the size of the control in the part's coordinates when the spot was taken,
  // and the centre in the window's.
  QPoint centre_;
  QPoint windowCentre_;
  QSize size_;
  // Its ancestors inside the part: a scroll area around it is at its place too, but never what
  // replaced it.
  std::vector<QPointer<QWidget>> ancestors_;
};

}  // namespace nimbra
