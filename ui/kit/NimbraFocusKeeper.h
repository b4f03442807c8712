#pragma once

#include <map>

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include "ui/kit/NimbraFocusSpot.h"

class QWidget;

namespace nimbra {

// Keeps the keyboard where the user is when the control that has it goes away. The toolkit
// hands the focus of a hidden or disabled control to the next widget of the whole window's
// chain, and drops the focus of a destroyed one; either way the user's next key lands far from
// where they were (the sidebar's first row, in this window). Instead the focus goes to the
// control that took its place, else the next Tab stop of the same part in reading order
// (NimbraFocusSpot), and the focus event names only that control. It also shows the ring on a
// scroll area the Tab key stops at (NimbraFocusFrame), which cannot draw one itself.
//
// One application object does this for every window; install() is cheap after the first call.
class NimbraFocusKeeper final : public QObject {
  Q_OBJECT

 public:
  static void install();

  // For a window's focusNextPrevChild, which the toolkit calls when the focus widget of
  // `window` is hidden or disabled: moves the focus to its successor and answers true; false
  // (nothing moved) when the focus widget stands or no successor is found.
  static bool moveFocusFromLostControl(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using QObject::QObject;

  void remember(QWidget* now);
  // After the control that had the keyboard in `window` was destroyed, or the focus left
  // nowhere: once the turn is over (a rebuild puts the new controls in place), the keyboard goes
  // to the successor, unless something has taken it by then.
  void restoreLater(QWidget* window);
  void restore(QWidget* window);

  struct Remembered {
    QPointer<QWidget> window;
    NimbraFocusSpot spot;
    QMetaObject::Connection destroyed;
  };
  // The last control that had the keyboard in each window.
  std::map<const QWidget*, Remembered> remembered_;
};

}  // namespace nimbra
