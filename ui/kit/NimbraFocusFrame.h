#pragma once

#include <QPointer>
#include <QWidget>

namespace nimbra {

// The focus ring of a control that cannot draw its own: a scroll area the Tab key stops at (its
// content covers it), a text field inside a painted field (the field is what the user sees), a
// control too small to hold the ring inside (a switch). A frame laid over the control's parent
// draws the ring around `framed`, `outset` pixels beyond its edge (0: along the edge, inside),
// while `focusOwner` has the keyboard. It takes no clicks and follows the control around.
class NimbraFocusFrame final : public QWidget {
  Q_OBJECT

 public:
  // Owned by `framed`'s parent; `focusOwner` null means `framed` itself.
  static NimbraFocusFrame* attach(QWidget* framed, double cornerRadius, int outset = 0, QWidget* focusOwner = nullptr);
  // The frame attached to `framed`, or null.
  static NimbraFocusFrame* of(const QWidget* framed);

  QWidget* framed() const { return framed_; }
  QWidget* focusOwner() const { return focusOwner_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbraFocusFrame(QWidget* framed, double cornerRadius, int outset, QWidget* focusOwner);
  void follow();

  QPointer<QWidget> framed_;
  QPointer<QWidget> focusOwner_;
  double cornerRadius_;
  int outset_;
};

}  // namespace nimbra
