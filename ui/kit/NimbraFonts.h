#pragma once

#include <string_view>

#include <QFont>
#include <QStringList>

namespace nimbra {

// The font families for an interface language, most wanted first: the Noto Sans CJK family of
// that language (SC, JP or KR; SC for English and Chinese), so Han characters take the shapes
// the language expects, then the other CJK families and common sans fonts as fallbacks. A
// language written in Latin script (English) puts a Latin family before them all, so its
// punctuation takes Latin shapes.
QStringList nimbraFontFamilies(std::string_view languageCode);

// The window's text font at a pixel size (1 point of the design is 1 logical pixel) in the
// current interface language's families.
QFont nimbraFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// The system's fixed-pitch font at a pixel size, for hex, Base64 and raw payloads.
QFont nimbraMonospacedFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// `font` with letter spacing in absolute pixels and capitals where the script has them (the
// eyebrow labels).
QFont nimbraUppercaseFont(QFont font, double tracking);

}  // namespace nimbra
