#include "ui/sessions/SessionsColors.h"

#include "ui/kit/NimbraColors.h"

namespace nimbra {

QColor sessionSearchMatchColor(const NimbraPalette& palette) {
  return palette.choose(srgb(1.0, 0.72, 0.26), srgb(0.62, 0.34, 0.02));
}

QColor sessionDetailAccent(const NimbraPalette& palette) { return palette.choose(nimbraCoral(), srgb(0.76, 0.24, 0.23)); }

QColor sessionSchemeGreen(const NimbraPalette& palette) { return palette.choose(nimbraGreen(), nimbraDeepGreen()); }

}  // namespace nimbra
