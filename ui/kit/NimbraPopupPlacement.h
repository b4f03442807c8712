#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace nimbra {

// Where a popup opened from a control goes: on its preferred side of the control (below or above
// it, `gap` apart), on the other side when the preferred one has no room for it, aligned with the
// control's leading edge or centred on it, and in any case moved into the free area of the
// control's screen, so that no part of it ends up off screen.
enum class NimbraPopupSide { below, above };
enum class NimbraPopupAlignment { leading, centred };

// In global coordinates, within `screenArea` (the screen's area free of panels).
QPoint nimbraPopupPlace(const QRect& anchor, QSize popup, const QRect& screenArea, NimbraPopupSide preferred,
                        NimbraPopupAlignment alignment, int gap);

// Sizes `popup` (a window) to its content and moves it to its place next to `anchor`, on the
// screen `anchor` is on.
void placeNimbraPopup(QWidget* popup, const QWidget* anchor, NimbraPopupSide preferred, NimbraPopupAlignment alignment,
                      int gap);

}  // namespace nimbra
