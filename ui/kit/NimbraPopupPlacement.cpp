#include "ui/kit/NimbraPopupPlacement.h"

#include <algorithm>

#include <QScreen>
#include <QWidget>

namespace nimbra {

QPoint nimbraPopupPlace(const QRect& anchor, QSize popup, const QRect& screenArea, NimbraPopupSide preferred,
                        NimbraPopupAlignment alignment, int gap) {
  const int below = anchor.bottom() + 1 + gap;
  const int above = anchor.top() - gap - popup.height();
  const bool roomBelow = below + popup.height() <= screenArea.bottom() + 1;
  const bool roomAbove = above >= screenArea.top();
  int y = preferred == NimbraPopupSide::below ? (roomBelow || !roomAbove ? below : above)
                                              : (roomAbove || !roomBelow ? above : below);
  int x = alignment == NimbraPopupAlignment::leading ? anchor.left() : anchor.center().x() - popup.width() / 2;
  // A popup larger than the screen keeps its top-leading corner on it.
  x = std::clamp(x, screenArea.left(), std::max(screenArea.left(), screenArea.right() + 1 - popup.width()));
  y = std::clamp(y, screenArea.top(), std::max(screenArea.top(), screenArea.bottom() + 1 - popup.height()));
  return {x, y};
}

void placeNimbraPopup(QWidget* popup, const QWidget* anchor, NimbraPopupSide preferred, NimbraPopupAlignment alignment,
                      int gap) {
  // Its size as it will be shown: the style's polish can still widen its controls.
  popup->ensurePolished();
  popup->adjustSize();
  const QRect global(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
  const QScreen* screen = anchor->screen();
  const QRect area = screen ? screen->availableGeometry() : QRect(global.topLeft() - QPoint(4096, 4096), QSize(8192, 8192));
  popup->move(nimbraPopupPlace(global, popup->size(), area, preferred, alignment, gap));
}

}  // namespace nimbra
