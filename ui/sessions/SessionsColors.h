#pragma once

#include <QColor>

#include "ui/kit/NimbraPalette.h"

namespace nimbra {

// Colours of the sessions page beyond the palette roles and brand colours.

// What a search found (counts, addresses, markers): sRGB (1.0, 0.72, 0.26) in dark, (0.62, 0.34,
// 0.02) in light.
QColor sessionSearchMatchColor(const NimbraPalette& palette);
// The selected detail tab: coral in dark, sRGB (0.76, 0.24, 0.23) in light.
QColor sessionDetailAccent(const NimbraPalette& palette);
// Green that reads on either scheme: the brand green in dark, the deep green in light.
QColor sessionSchemeGreen(const NimbraPalette& palette);

}  // namespace nimbra
