#pragma once

#include <QLabel>

#include "ui/kit/NimbraLabel.h"

namespace nimbra {

// A one-line plain text in the fixed-pitch font and a palette colour, for figures that should
// line up (percentages, sizes). Follows appearance and font changes by itself.
class MonospacedLabel : public QLabel {
  Q_OBJECT

 public:
  MonospacedLabel(int pixelSize, NimbraColorRole color, QWidget* parent);

 private:
  void refresh();

  int pixelSize_;
  NimbraColorRole color_;
};

}  // namespace nimbra
