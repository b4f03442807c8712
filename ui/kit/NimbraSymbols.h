#pragma once

#include <span>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace nimbra {

// One symbol of the window: the name the design uses for it (an SF Symbols name such as
// "lock.shield"), the Material Icons glyph drawn for it and that glyph's code point.
struct NimbraSymbolEntry {
  std::string_view name;
  std::string_view materialName;
  char32_t codepoint;
};

// Every symbol the window draws, sorted by name. Add a row here for a new symbol; a test checks
// that each code point exists in the embedded font.
std::span<const NimbraSymbolEntry> nimbraSymbolTable();

// The Material Icons font, embedded as a resource (registered on first use).
QString nimbraSymbolFontFamily();
QFont nimbraSymbolFont(int pixelSize);

// The glyph of a named symbol as text for the symbol font; empty for an unknown name.
QString nimbraSymbolText(std::string_view name);

// Draws a named symbol centred in `rect` at the given pixel size.
void paintNimbraSymbol(QPainter& painter, const QRectF& rect, std::string_view name, int pixelSize, const QColor& color);

}  // namespace nimbra
