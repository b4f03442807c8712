#include "ui/kit/NimbraPalette.h"

#include <vector>

#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"

namespace nimbra {

NimbraPalette NimbraPalette::current() { return NimbraPalette(NimbraAppearance::instance().colorScheme()); }

QColor NimbraPalette::primaryText() const { return isDark() ? srgb(0.91, 0.93, 0.91) : nimbraForest(); }

QColor NimbraPalette::secondaryText() const { return isDark() ? srgb(0.61, 0.65, 0.62) : srgb(0.39, 0.42, 0.39); }

QColor NimbraPalette::border() const { return isDark() ? srgb(0.17, 0.21, 0.18) : srgb(0, 0, 0, 0.09); }

QColor NimbraPalette::surface() const { return isDark() ? srgb(0.082, 0.11, 0.091) : srgb(1, 1, 1, 0.82); }

QColor NimbraPalette::raisedSurface() const { return isDark() ? srgb(0.105, 0.137, 0.112) : srgb(1, 1, 1, 0.94); }

QColor NimbraPalette::floatingSurface() const {
  const QColor top = raisedSurface();
  const QColor base = canvasGradient()[1];
  const double alpha = top.alphaF();
  const auto mix = [alpha](double over, double under) { return over * alpha + under * (1 - alpha); };
  return QColor::fromRgbF(static_cast<float>(mix(top.redF(), base.redF())), static_cast<float>(mix(top.greenF(), base.greenF())),
                          static_cast<float>(mix(top.blueF(), base.blueF())));
}

QColor NimbraPalette::controlFill() const { return isDark() ? srgb(0.105, 0.135, 0.112) : srgb(1, 1, 1, 0.72); }

QColor NimbraPalette::accentWash() const {
  return isDark() ? withOpacity(nimbraGreen(), 0.18) : srgb(0.946, 0.956, 0.902);
}

std::array<QColor, 3> NimbraPalette::canvasGradient() const {
  if (isDark()) return {srgb(0.045, 0.07, 0.056), srgb(0.06, 0.088, 0.07), srgb(0.045, 0.066, 0.053)};
  return {srgb(0.988, 0.985, 0.97), srgb(0.976, 0.969, 0.945), srgb(0.992, 0.989, 0.977)};
}

std::vector<QColor> NimbraPalette::sidebarGradient() const {
  if (isDark()) return {srgb(0.045, 0.073, 0.058), srgb(0.058, 0.086, 0.068), srgb(0.045, 0.066, 0.054)};
  return {srgb(0.995, 0.991, 0.976), srgb(0.984, 0.978, 0.958)};
}

QPalette NimbraPalette::qtPalette() const {
  // Stock widgets draw opaque fills, so they get the opaque canvas colour under the
  // translucent surfaces rather than the translucent values themselves.
  const QColor canvas = canvasGradient()[1];
  const QColor text = primaryText();
  const QColor secondary = secondaryText();
  const QColor base = isDark() ? srgb(0.075, 0.10, 0.083) : srgb(1, 1, 1);
  const QColor button = isDark() ? srgb(0.105, 0.135, 0.112) : srgb(0.985, 0.982, 0.968);
  const QColor line = isDark() ? srgb(0.17, 0.21, 0.18) : srgb(0.85, 0.85, 0.83);

  QPalette palette;
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    palette.setColor(group, QPalette::Window, canvas);
    palette.setColor(group, QPalette::WindowText, disabled ? secondary : text);
    palette.setColor(group, QPalette::Base, base);
    palette.setColor(group, QPalette::AlternateBase, isDark() ? srgb(0.09, 0.12, 0.10) : srgb(0.97, 0.97, 0.95));
    palette.setColor(group, QPalette::Text, disabled ? secondary : text);
    palette.setColor(group, QPalette::PlaceholderText, secondary);
    palette.setColor(group, QPalette::Button, button);
    palette.setColor(group, QPalette::ButtonText, disabled ? secondary : text);
    palette.setColor(group, QPalette::BrightText, nimbraCoral());
    palette.setColor(group, QPalette::Highlight, disabled ? line : nimbraGreen());
    palette.setColor(group, QPalette::HighlightedText, QColor(Qt::white));
    palette.setColor(group, QPalette::Link, isDark() ? nimbraGreen() : nimbraDeepGreen());
    palette.setColor(group, QPalette::LinkVisited, nimbraDeepGreen());
    palette.setColor(group, QPalette::ToolTipBase, isDark() ? srgb(0.105, 0.137, 0.112) : srgb(1, 1, 1));
    palette.setColor(group, QPalette::ToolTipText, text);
    palette.setColor(group, QPalette::Light, isDark() ? srgb(0.22, 0.26, 0.23) : srgb(1, 1, 1));
    palette.setColor(group, QPalette::Midlight, isDark() ? srgb(0.16, 0.20, 0.17) : srgb(0.93, 0.93, 0.91));
    palette.setColor(group, QPalette::Mid, line);
    palette.setColor(group, QPalette::Dark, isDark() ? srgb(0.03, 0.05, 0.04) : srgb(0.70, 0.70, 0.68));
    palette.setColor(group, QPalette::Shadow, QColor(0, 0, 0, isDark() ? 160 : 60));
  }
  return palette;
}

}  // namespace nimbra
