#pragma once

#include <QPointer>
#include <QWidget>

namespace nimbra {

// Puts new content in the place of old inside a holder (the window's page area, a page for the
// one before it) the way a screen reader can follow. While the swap lasts, nothing the two pages'
// controls send reaches assistive technology (each control shown or hidden, named, checked: a
// hundred and more events for a page a screen reader has never met, which it reads one by one
// before anything the user does next, or drops with its whole queue). When the swap ends it is
// told, in their place, that the old content was hidden and that the new one was added and shown,
// and asks about the new one what it needs when it gets there. The old content stays silent until
// it is deleted. Focus events always go out, so the control with the keyboard is told wherever it
// is.
class NimbraAccessibleContentSwap {
 public:
  // `outgoing` (a child of `holder`, or null) is hidden and let go of within the swap.
  NimbraAccessibleContentSwap(QWidget* holder, QWidget* outgoing);
  ~NimbraAccessibleContentSwap();
  NimbraAccessibleContentSwap(const NimbraAccessibleContentSwap&) = delete;
  NimbraAccessibleContentSwap& operator=(const NimbraAccessibleContentSwap&) = delete;

  // The content built and shown within the swap.
  void setIncoming(QWidget* incoming) { incoming_ = incoming; }

 private:
  QPointer<QWidget> holder_;
  QPointer<QWidget> outgoing_;
  QPointer<QWidget> incoming_;
};

}  // namespace nimbra
