#pragma once

#include <string>
#include <string_view>

#include <QAbstractButton>

#include "ui/kit/NimbraLabel.h"

namespace nimbra {

// A round symbol button without platform chrome (the close buttons of overlays and toasts):
// the symbol centred on a filled circle with an optional outline; the whole circle is the hit
// area. Its tooltip is its accessible name.
class NimbraCircleButton : public QAbstractButton {
  Q_OBJECT

 public:
  NimbraCircleButton(std::string_view symbol, int diameter, int symbolSize, QWidget* parent);

  void setSymbolColor(NimbraColorRole color);
  void setFill(NimbraColorRole fill);
  void setOutline(NimbraColorRole outline);
  // Sets both the tooltip and the accessible name.
  void setLabel(const QString& label);

  QSize sizeHint() const override { return QSize(diameter_, diameter_); }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& position) const override;

 private:
  std::string symbol_;
  int diameter_;
  int symbolSize_;
  NimbraColorRole symbolColor_;
  NimbraColorRole fill_;
  NimbraColorRole outline_;
};

}  // namespace nimbra
