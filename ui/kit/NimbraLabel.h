#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QLabel>

#include "ui/kit/NimbraPalette.h"

namespace nimbra {

// How a view picks a colour: from the palette in effect (`&NimbraPalette::secondaryText`) or a
// fixed brand colour. Evaluated again whenever the appearance changes.
using NimbraColorRole = std::function<QColor(const NimbraPalette&)>;
NimbraColorRole nimbraFixedColor(QColor color);

// A one-line text in the window's font and a palette colour. Always plain text, so captured
// text (hosts, messages) can never turn into markup. Follows appearance and language changes
// by itself; callers set the text again after a language change.
class NimbraLabel : public QLabel {
  Q_OBJECT

 public:
  explicit NimbraLabel(QWidget* parent = nullptr);
  NimbraLabel(const QString& text, int pixelSize, QFont::Weight weight, NimbraColorRole color, QWidget* parent);

  void setFontSpec(int pixelSize, QFont::Weight weight);
  // Capitals where the script has them, with absolute letter spacing (eyebrow labels).
  void setUppercase(double tracking);
  void setColorRole(NimbraColorRole color);
  // One line: shrinks the font down to `minimumScale` of its size when the width is short, then
  // elides. The full text stays the accessible name.
  void setSingleLineFit(double minimumScale);

  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  int pixelSize_ = 13;
  QFont::Weight weight_ = QFont::Normal;
  std::optional<double> tracking_;
  NimbraColorRole color_;
  std::optional<double> fitScale_;
};

}  // namespace nimbra
