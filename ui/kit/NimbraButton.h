#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QAbstractButton>
#include <QColor>

namespace nimbra {

// The window's three button looks, painted in full (no platform chrome):
// - primary: white label on the tint (0.78 while pressed), height at least 34, radius 7;
// - secondary: label in the tint or the primary text colour on the control fill (0.7 while
//   pressed), outlined in the tint at 0.7 or the border colour;
// - capture: the large start/stop button, a green gradient while idle and a red one with a
//   coral glow while capturing, height at least 46, radius 9.
// Buttons grow with their labels. An optional symbol leads the label. The capture button's glow
// is a drop-shadow effect, so it must not be given another graphics effect.
class NimbraButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Kind { primary, secondary, capture };

  NimbraButton(Kind kind, const QString& text, QWidget* parent);

  Kind kind() const { return kind_; }
  // Primary buttons need a tint (the window tint when none is set); secondary ones may have one.
  void setTint(std::optional<QColor> tint);
  std::optional<QColor> tint() const { return tint_; }
  void setCapturing(bool capturing);
  bool isCapturing() const { return capturing_; }
  void setSymbol(std::string_view symbol);
  // How faint the button draws itself while disabled, 0.45 unless set. A button its owner fades
  // as a whole while disabled sets 1, so that it is not faded twice.
  void setDisabledOpacity(double opacity);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // The colours the button is drawn with now (for tests of the looks).
  QColor labelColor() const;
  QColor fillColor() const;
  std::optional<QColor> outlineColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;
  int horizontalPadding() const;
  int minimumHeight() const;
  double cornerRadius() const;
  void updateGlow();

  Kind kind_;
  std::optional<QColor> tint_;
  bool capturing_ = false;
  std::string symbol_;
  double disabledOpacity_ = 0.45;
};

}  // namespace nimbra
