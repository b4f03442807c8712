#include <gtest/gtest.h>

#include <cmath>

#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraPalette.h"

namespace nimbra {
namespace {

// Components as the design gives them: sRGB in 0...1 and an opacity.
struct Rgba {
  double red, green, blue, alpha;
};

void expectColor(const QColor& color, Rgba expected, const char* what) {
  // QColor keeps 16 bits per component.
  constexpr double tolerance = 1.0 / 65535.0 + 1e-6;
  EXPECT_NEAR(color.redF(), expected.red, tolerance) << what;
  EXPECT_NEAR(color.greenF(), expected.green, tolerance) << what;
  EXPECT_NEAR(color.blueF(), expected.blue, tolerance) << what;
  EXPECT_NEAR(color.alphaF(), expected.alpha, tolerance) << what;
}

TEST(NimbraPalette, EveryRoleHasItsValueInBothSchemes) {
  struct Row {
    const char* role;
    QColor (NimbraPalette::*read)() const;
    Rgba dark;
    Rgba light;
  };
  const Row rows[] = {
      {"primaryText", &NimbraPalette::primaryText, {0.91, 0.93, 0.91, 1}, {24 / 255.0, 53 / 255.0, 31 / 255.0, 1}},
      {"secondaryText", &NimbraPalette::secondaryText, {0.61, 0.65, 0.62, 1}, {0.39, 0.42, 0.39, 1}},
      {"border", &NimbraPalette::border, {0.17, 0.21, 0.18, 1}, {0, 0, 0, 0.09}},
      {"surface", &NimbraPalette::surface, {0.082, 0.11, 0.091, 1}, {1, 1, 1, 0.82}},
      {"raisedSurface", &NimbraPalette::raisedSurface, {0.105, 0.137, 0.112, 1}, {1, 1, 1, 0.94}},
      {"controlFill", &NimbraPalette::controlFill, {0.105, 0.135, 0.112, 1}, {1, 1, 1, 0.72}},
      {"accentWash", &NimbraPalette::accentWash, {120 / 255.0, 168 / 255.0, 59 / 255.0, 0.18}, {0.946, 0.956, 0.902, 1}},
  };
  const NimbraPalette dark(NimbraColorScheme::dark), light(NimbraColorScheme::light);
  for (const auto& row : rows) {
    expectColor((dark.*row.read)(), row.dark, row.role);
    expectColor((light.*row.read)(), row.light, row.role);
  }
}

TEST(NimbraPalette, CanvasAndSidebarGradientsFollowTheScheme) {
  const NimbraPalette dark(NimbraColorScheme::dark), light(NimbraColorScheme::light);
  const Rgba darkCanvas[] = {{0.045, 0.07, 0.056, 1}, {0.06, 0.088, 0.07, 1}, {0.045, 0.066, 0.053, 1}};
  const Rgba lightCanvas[] = {{0.988, 0.985, 0.97, 1}, {0.976, 0.969, 0.945, 1}, {0.992, 0.989, 0.977, 1}};
  for (int i = 0; i < 3; ++i) {
    expectColor(dark.canvasGradient()[i], darkCanvas[i], "dark canvas");
    expectColor(light.canvasGradient()[i], lightCanvas[i], "light canvas");
  }
  ASSERT_EQ(dark.sidebarGradient().size(), 3u);
  ASSERT_EQ(light.sidebarGradient().size(), 2u);
  expectColor(dark.sidebarGradient()[1], {0.058, 0.086, 0.068, 1}, "dark sidebar");
  expectColor(light.sidebarGradient()[1], {0.984, 0.978, 0.958, 1}, "light sidebar");
}

TEST(NimbraColors, BrandColoursAreExactAndAmberIsNotRoundedToBytes) {
  EXPECT_EQ(nimbraGreen(), QColor(0x78, 0xA8, 0x3B));
  EXPECT_EQ(nimbraDeepGreen(), QColor(0x43, 0x7A, 0x1F));
  EXPECT_EQ(nimbraForest(), QColor(0x18, 0x35, 0x1F));
  EXPECT_EQ(nimbraCoral(), QColor(0xFF, 0x7C, 0x78));
  expectColor(nimbraAmber(), {0.96, 0.59, 0.08, 1}, "amber");
  // The nearest byte value (245/255 = 0.9608) would be off by more than the 16-bit step.
  EXPECT_GT(std::abs(nimbraAmber().redF() - 245 / 255.0), 1.0 / 65535.0);
  // One shared value, made once.
  EXPECT_EQ(&nimbraAmber(), &nimbraAmber());
}

TEST(NimbraPalette, QtPaletteUsesTheRolesAndTheWindowTint) {
  for (auto scheme : {NimbraColorScheme::light, NimbraColorScheme::dark}) {
    const NimbraPalette palette(scheme);
    const QPalette qt = palette.qtPalette();
    EXPECT_EQ(qt.color(QPalette::Active, QPalette::WindowText), palette.primaryText());
    EXPECT_EQ(qt.color(QPalette::Active, QPalette::Highlight), nimbraGreen());
    EXPECT_EQ(qt.color(QPalette::Active, QPalette::PlaceholderText), palette.secondaryText());
    // Stock widgets fill opaquely.
    EXPECT_EQ(qt.color(QPalette::Active, QPalette::Window).alpha(), 255);
  }
}

}  // namespace
}  // namespace nimbra
