#pragma once

#include <string>
#include <string_view>

#include <QWidget>

#include "ui/kit/NimbraLabel.h"

namespace nimbra {

// A symbol of the window's symbol set (NimbraSymbols.h) drawn centred in a fixed frame, with an
// optional circular fill behind it (metric tiles, toast badges). Decorative: the text beside
// it names the thing, so it is not announced on its own unless given a name.
class NimbraSymbolView : public QWidget {
  Q_OBJECT

 public:
  NimbraSymbolView(std::string_view symbol, int pixelSize, NimbraColorRole color, QWidget* parent);

  void setSymbol(std::string_view symbol);
  const std::string& symbol() const { return symbol_; }
  void setColorRole(NimbraColorRole color);
  void setPixelSize(int pixelSize);
  // A filled circle behind the symbol; an empty role removes it.
  void setCircleFill(NimbraColorRole fill);
  // The frame the symbol is centred in (the symbol's own size when not set).
  void setFrameSize(QSize size);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  int pixelSize_;
  NimbraColorRole color_;
  NimbraColorRole circle_;
  QSize frame_;
};

}  // namespace nimbra
