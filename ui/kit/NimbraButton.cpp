#include "ui/kit/NimbraButton.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButtonKeys.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFocusRing.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraSymbols.h"

namespace nimbra {
namespace {

constexpr double kPrimaryPressedOpacity = 0.78;
constexpr double kSecondaryPressedOpacity = 0.7;
constexpr double kCaptureShadowRadius = 8;
constexpr int kSymbolSpacing = 6;

}  // namespace

NimbraButton::NimbraButton(Kind kind, const QString& text, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
  installNimbraAccessibility();
  installNimbraButtonKeys();
  setText(text);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto& appearance = NimbraAppearance::instance();
  connect(&appearance, &NimbraAppearance::colorSchemeChanged, this, [this] {
    updateGlow();
    update();
  });
  connect(&appearance, &NimbraAppearance::fontsChanged, this, &QWidget::updateGeometry);
}

void NimbraButton::setTint(std::optional<QColor> tint) {
  tint_ = tint;
  update();
}

void NimbraButton::setCapturing(bool capturing) {
  capturing_ = capturing;
  updateGlow();
  update();
}

// The glow reaches beyond the button; a drop-shadow effect may paint outside the widget,
// where a painted shadow would be cut off.
void NimbraButton::updateGlow() {
  if (kind_ != Kind::capture || !capturing_) {
    // Only the glow goes: another effect a page put on the button (the certificates page fades
    // its check button while a check runs) is the page's, and stays.
    if (qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect())) setGraphicsEffect(nullptr);
    return;
  }
  auto* glow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
  if (!glow) {
    glow = new QGraphicsDropShadowEffect(this);
    setGraphicsEffect(glow);
  }
  glow->setColor(withOpacity(nimbraCoral(), NimbraPalette::current().isDark() ? 0.12 : 0.18));
  glow->setBlurRadius(kCaptureShadowRadius * 2);
  glow->setOffset(0, 3);
}

void NimbraButton::setDisabledOpacity(double opacity) {
  disabledOpacity_ = opacity;
  update();
}

void NimbraButton::setSymbol(std::string_view symbol) {
  symbol_ = std::string(symbol);
  updateGeometry();
  update();
}

QFont NimbraButton::labelFont() const {
  return kind_ == Kind::capture ? nimbraFont(14, QFont::DemiBold) : nimbraFont(13, QFont::Medium);
}

int NimbraButton::horizontalPadding() const { return kind_ == Kind::secondary ? 14 : 16; }

int NimbraButton::minimumHeight() const { return kind_ == Kind::capture ? 46 : 34; }

double NimbraButton::cornerRadius() const { return kind_ == Kind::capture ? 9 : 7; }

QSize NimbraButton::sizeHint() const {
  const QFontMetricsF metrics(labelFont());
  double width = metrics.horizontalAdvance(text());
  const int symbolSize = labelFont().pixelSize() + 2;
  if (!symbol_.empty()) width += symbolSize + (text().isEmpty() ? 0 : kSymbolSpacing);
  const double height = std::max<double>(minimumHeight(), metrics.height() + 8);
  return QSize(static_cast<int>(std::ceil(width)) + 2 * horizontalPadding(), static_cast<int>(std::ceil(height)));
}

QColor NimbraButton::labelColor() const {
  if (kind_ != Kind::secondary) return QColor(Qt::white);
  return tint_ ? *tint_ : NimbraPalette::current().primaryText();
}

QColor NimbraButton::fillColor() const {
  const NimbraPalette palette = NimbraPalette::current();
  switch (kind_) {
    case Kind::primary: return withOpacity(tint_.value_or(nimbraGreen()), isDown() ? kPrimaryPressedOpacity : 1.0);
    case Kind::secondary: return withOpacity(palette.controlFill(), isDown() ? kSecondaryPressedOpacity : 1.0);
    case Kind::capture: break;
  }
  // The capture button's fill is a gradient; this is its trailing colour.
  return withOpacity(capturing_ ? srgb(1.0, 0.45, 0.46) : nimbraGreen(), isDown() ? kPrimaryPressedOpacity : 1.0);
}

std::optional<QColor> NimbraButton::outlineColor() const {
  if (kind_ != Kind::secondary) return std::nullopt;
  return tint_ ? withOpacity(*tint_, 0.7) : NimbraPalette::current().border();
}

void NimbraButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A button that cannot be pressed reads as such, the way the desktop's disabled buttons do.
  if (!isEnabled()) painter.setOpacity(disabledOpacity_);
  const QRectF shape = QRectF(rect());
  const QPainterPath path = nimbraRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius());

  if (kind_ == Kind::capture) {
    QLinearGradient gradient(shape.topLeft(), shape.topRight());
    const double opacity = isDown() ? kPrimaryPressedOpacity : 1.0;
    gradient.setColorAt(0, withOpacity(capturing_ ? srgb(1.0, 0.36, 0.36) : nimbraDeepGreen(), opacity));
    gradient.setColorAt(1, withOpacity(capturing_ ? srgb(1.0, 0.45, 0.46) : nimbraGreen(), opacity));
    painter.fillPath(path, gradient);
  } else {
    painter.fillPath(path, fillColor());
    if (auto outline = outlineColor()) {
      painter.setPen(QPen(*outline, 1.0));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(path);
    }
  }

  // On a filled button the window's ring colour would vanish into the fill (a green or coral
  // one): the ring takes the label's white there, a step inside the edge so the fill frames it.
  if (nimbraShowsFocusRing(this)) {
    if (kind_ == Kind::secondary) paintNimbraFocusRing(painter, shape, cornerRadius());
    else paintNimbraFocusRing(painter, shape.adjusted(1.5, 1.5, -1.5, -1.5), cornerRadius() - 1.5, labelColor());
  }

  const QFont font = labelFont();
  const QFontMetricsF metrics(font);
  const int symbolSize = font.pixelSize() + 2;
  double contentWidth = metrics.horizontalAdvance(text());
  if (!symbol_.empty()) contentWidth += symbolSize + (text().isEmpty() ? 0 : kSymbolSpacing);
  double x = std::max<double>(horizontalPadding(), (width() - contentWidth) / 2.0);
  const QColor label = labelColor();
  if (!symbol_.empty()) {
    paintNimbraSymbol(painter, QRectF(x, 0, symbolSize, height()), symbol_, symbolSize, label);
    x += symbolSize + kSymbolSpacing;
  }
  painter.setFont(font);
  painter.setPen(label);
  const QString shown = metrics.elidedText(text(), Qt::ElideRight, width() - x - horizontalPadding() + 1);
  painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace nimbra
