#pragma once

#include <QWidget>

#include "ui/kit/NimbraLabel.h"

namespace nimbra {

// A rounded, tinted background for content laid out on it (the start-line card, the image
// warning, the Base64 run), with an optional bar along its leading edge drawn over the corners.
class PayloadTintedBox : public QWidget {
  Q_OBJECT

 public:
  PayloadTintedBox(double radius, NimbraColorRole fill, QWidget* parent);

  void setFill(NimbraColorRole fill);
  // A bar `width` pixels wide, full height, at the leading edge; an empty role removes it.
  void setLeadingBar(NimbraColorRole color, double width);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double radius_;
  NimbraColorRole fill_;
  NimbraColorRole bar_;
  double barWidth_ = 0;
};

}  // namespace nimbra
