#pragma once

#include "ui/kit/NimbraLabel.h"

namespace nimbra {

// A plain text the user reads to copy (a store's path, a command): selectable with the mouse and
// the keyboard, a Tab stop that shows the window's focus ring, and copied by the window's Edit
// menu as by its own keys. A label alone gives none of that: selectable by the keyboard it only
// takes a click's focus, and the Edit menu, which takes Ctrl+C and Ctrl+A before the label sees
// them, looks on the focused widget for copy() and selectAll() slots that a label has not.
// Made with its parent, which holds the ring.
class NimbraSelectableLabel : public NimbraLabel {
  Q_OBJECT

 public:
  NimbraSelectableLabel(int pixelSize, QFont::Weight weight, NimbraColorRole color, QWidget* parent);

 public slots:
  // The selection to the clipboard; nothing when nothing is selected.
  void copy() const;
  void selectAll();
};

}  // namespace nimbra
