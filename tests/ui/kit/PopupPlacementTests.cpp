// A popup opens beside its control and never runs off the screen.
#include <gtest/gtest.h>

#include "ui/kit/NimbraPopupPlacement.h"

namespace nimbra {
namespace {

TEST(PopupPlacement, APopupGoesOnTheSideWithRoomAndStaysOnTheScreen) {
  const QRect screen(0, 0, 1000, 800);
  const QSize popup(300, 200);
  using Side = NimbraPopupSide;
  using Align = NimbraPopupAlignment;
  struct Case {
    const char* what;
    QRect anchor;
    Side side;
    Align alignment;
    QPoint expected;
  };
  const Case cases[] = {
      {"room below", QRect(100, 100, 80, 30), Side::below, Align::leading, {100, 134}},
      {"near the bottom: above", QRect(100, 700, 80, 30), Side::below, Align::leading, {100, 496}},
      {"room above", QRect(400, 500, 80, 30), Side::above, Align::centred, {289, 296}},
      {"near the top: below", QRect(400, 50, 80, 30), Side::above, Align::centred, {289, 84}},
      {"near the trailing edge: moved in", QRect(950, 100, 40, 30), Side::below, Align::leading, {700, 134}},
      {"near the leading edge: moved in", QRect(0, 300, 40, 30), Side::below, Align::centred, {0, 334}},
      // Neither side has room: the preferred one, moved up onto the screen.
      {"no room either side", QRect(100, 150, 80, 500), Side::below, Align::leading, {100, 600}},
  };
  for (const Case& c : cases) {
    const QPoint place = nimbraPopupPlace(c.anchor, popup, screen, c.side, c.alignment, 4);
    EXPECT_EQ(place, c.expected) << c.what;
    EXPECT_TRUE(screen.contains(QRect(place, popup))) << c.what;
  }
  // Larger than the screen: its top-leading corner stays on it.
  EXPECT_EQ(nimbraPopupPlace(QRect(500, 500, 10, 10), QSize(1200, 900), screen, Side::below, Align::leading, 4),
            QPoint(0, 0));
}

}  // namespace
}  // namespace nimbra
