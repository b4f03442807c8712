#include "ui/sessions/payload/PayloadTextColors.h"

#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"

namespace nimbra {

QColor payloadAccentColor(DetailPayloadAccent accent) {
  return accent == DetailPayloadAccent::response ? nimbraGreen() : nimbraCoral();
}

QColor payloadMatchColor(const NimbraPalette& palette) {
  return palette.choose(srgb(1.0, 0.74, 0.28), srgb(0.65, 0.35, 0.01));
}

QColor payloadTextColor(PayloadTextRole role, const NimbraPalette& palette, DetailPayloadAccent accent) {
  switch (role) {
    case PayloadTextRole::primaryText: return palette.primaryText();
    case PayloadTextRole::secondaryText: return palette.secondaryText();
    case PayloadTextRole::accent: return payloadAccentColor(accent);
    case PayloadTextRole::jsonString: return palette.choose(srgb(0.61, 0.79, 0.52), srgb(0.16, 0.43, 0.27));
    case PayloadTextRole::jsonNumber: return palette.choose(srgb(0.96, 0.69, 0.30), srgb(0.74, 0.40, 0.05));
    case PayloadTextRole::jsonLiteral: return palette.choose(srgb(0.57, 0.70, 0.94), srgb(0.25, 0.43, 0.72));
    case PayloadTextRole::markupTag: return palette.choose(srgb(1.0, 0.55, 0.52), srgb(0.73, 0.23, 0.22));
    case PayloadTextRole::markupString: return palette.choose(srgb(0.63, 0.80, 0.52), srgb(0.15, 0.43, 0.27));
    case PayloadTextRole::markupNumber: return palette.choose(srgb(0.96, 0.69, 0.30), srgb(0.74, 0.40, 0.05));
    case PayloadTextRole::markupKeyword: return palette.choose(srgb(0.58, 0.70, 0.95), srgb(0.26, 0.40, 0.72));
    case PayloadTextRole::match: return payloadMatchColor(palette);
  }
  return palette.primaryText();
}

QColor jsonTokenColor(NimbraJSONTokenKind kind, const NimbraPalette& palette, DetailPayloadAccent accent) {
  return payloadTextColor(jsonTokenStyle(kind).role, palette, accent);
}

QColor markupTokenColor(NimbraMarkupTokenKind kind, const NimbraPalette& palette, DetailPayloadAccent accent) {
  return payloadTextColor(markupTokenStyle(kind).role, palette, accent);
}

QFont::Weight payloadFontWeight(PayloadTextWeight weight) {
  switch (weight) {
    case PayloadTextWeight::regular: return QFont::Normal;
    case PayloadTextWeight::semibold: return QFont::DemiBold;
    case PayloadTextWeight::bold: return QFont::Bold;
  }
  return QFont::Normal;
}

QTextCharFormat payloadTextFormat(const PayloadTextStyle& style, const NimbraPalette& palette,
                                  DetailPayloadAccent accent) {
  QTextCharFormat format;
  format.setForeground(payloadTextColor(style.role, palette, accent));
  format.setFontWeight(payloadFontWeight(style.weight));
  if (style.role == PayloadTextRole::match) format.setFontUnderline(true);
  return format;
}

std::function<QTextCharFormat(const PayloadTextStyle&)> payloadStyleFormats(DetailPayloadAccent accent) {
  return [accent](const PayloadTextStyle& style) {
    return payloadTextFormat(style, NimbraAppearance::instance().palette(), accent);
  };
}

}  // namespace nimbra
