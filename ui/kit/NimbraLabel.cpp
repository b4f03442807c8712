#include "ui/kit/NimbraLabel.h"

#include <QPainter>

#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraPainting.h"

namespace nimbra {

NimbraColorRole nimbraFixedColor(QColor color) {
  return [color](const NimbraPalette&) { return color; };
}

NimbraLabel::NimbraLabel(QWidget* parent) : NimbraLabel(QString(), 13, QFont::Normal, &NimbraPalette::primaryText, parent) {}

NimbraLabel::NimbraLabel(const QString& text, int pixelSize, QFont::Weight weight, NimbraColorRole color, QWidget* parent)
    : QLabel(parent), pixelSize_(pixelSize), weight_(weight), color_(std::move(color)) {
  setTextFormat(Qt::PlainText);
  // The colour role is set on WindowText; inside a button the inherited role would be ButtonText.
  setForegroundRole(QPalette::WindowText);
  setText(text);
  auto& appearance = NimbraAppearance::instance();
  connect(&appearance, &NimbraAppearance::colorSchemeChanged, this, &NimbraLabel::refresh);
  connect(&appearance, &NimbraAppearance::fontsChanged, this, &NimbraLabel::refresh);
  refresh();
}

void NimbraLabel::setFontSpec(int pixelSize, QFont::Weight weight) {
  pixelSize_ = pixelSize;
  weight_ = weight;
  refresh();
}

void NimbraLabel::setUppercase(double tracking) {
  tracking_ = tracking;
  refresh();
}

void NimbraLabel::setColorRole(NimbraColorRole color) {
  color_ = std::move(color);
  refresh();
}

void NimbraLabel::setSingleLineFit(double minimumScale) {
  fitScale_ = minimumScale;
  setWordWrap(false);
  updateGeometry();
  update();
}

void NimbraLabel::refresh() {
  QFont font = nimbraFont(pixelSize_, weight_);
  if (tracking_) font = nimbraUppercaseFont(font, *tracking_);
  setFont(font);
  QPalette palette = this->palette();
  const QColor color = color_ ? color_(NimbraPalette::current()) : NimbraPalette::current().primaryText();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) palette.setColor(group, QPalette::WindowText, color);
  setPalette(palette);
  update();
}

QSize NimbraLabel::minimumSizeHint() const {
  if (!fitScale_) return QLabel::minimumSizeHint();
  return QSize(0, QLabel::minimumSizeHint().height());
}

void NimbraLabel::paintEvent(QPaintEvent* event) {
  if (!fitScale_) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  paintNimbraFittedText(painter, contentsRect(), text(), font(), *fitScale_, alignment());
}

}  // namespace nimbra
