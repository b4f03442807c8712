#pragma once

#include <QColor>

namespace nimbra {

// The five brand colours, the same in both colour schemes. Each is made once, on first use.
const QColor& nimbraGreen();      // #78A83B: the window tint, accents, selection washes
const QColor& nimbraDeepGreen();  // #437A1F: the notice tint, selected sidebar rows
const QColor& nimbraForest();     // #18351F: primary text in the light scheme
const QColor& nimbraCoral();      // #FF7C78: the capture glow, warm accents
// sRGB (0.96, 0.59, 0.08) as given, not rounded to multiples of 1/255.
const QColor& nimbraAmber();

// The colour at the given opacity (multiplied with its own alpha), the form every wash,
// pressed state and shadow of the window uses.
QColor withOpacity(const QColor& color, double opacity);

// An opaque colour from sRGB components in 0...1.
QColor srgb(double red, double green, double blue, double opacity = 1.0);

}  // namespace nimbra
