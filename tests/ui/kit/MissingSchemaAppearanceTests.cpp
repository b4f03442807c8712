// Runs with XDG_DATA_DIRS pointing at an empty place: no GSettings schema is installed at all.
#include <gtest/gtest.h>

#include "ui/kit/NimbraAppearance.h"

namespace nimbra {
namespace {

TEST(DesktopAppearance, WithoutGnomesSchemaTheWindowIsLightWithMotion) {
  auto& appearance = NimbraAppearance::instance();
  appearance.install();  // must not abort, as GSettings does for an unknown schema
  EXPECT_FALSE(appearance.isDark());
  EXPECT_FALSE(appearance.reduceMotion());
}

}  // namespace
}  // namespace nimbra
