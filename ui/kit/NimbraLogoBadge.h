#pragma once

#include <QWidget>

#include "ui/kit/NimbraLabel.h"

namespace nimbra {

// The brand logo on a washed circle with a thin green ring at `ringOpacity`, `side` across; the
// emblem at the head of the rules import guide and the legal documents.
class NimbraLogoBadge : public QWidget {
 public:
  NimbraLogoBadge(int side, NimbraColorRole fill, double ringOpacity, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbraColorRole fill_;
  double ringOpacity_;
};

}  // namespace nimbra
