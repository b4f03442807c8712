#pragma once

#include <QLabel>

#include "ui/kit/NimbraLabel.h"

namespace nimbra {

// A wrapping note of the payload panel in the window's font and a palette colour; always plain
// text. Follows appearance and font changes by itself.
class PayloadNoteLabel : public QLabel {
  Q_OBJECT

 public:
  PayloadNoteLabel(int pixelSize, QFont::Weight weight, NimbraColorRole color, QWidget* parent);

 private:
  void refresh();

  int pixelSize_;
  QFont::Weight weight_;
  NimbraColorRole color_;
};

}  // namespace nimbra
