// Runs with XDG_DATA_DIRS pointing at an empty place: no GSettings schema is installed at all.
#include <gio/gio.h>

#include <gtest/gtest.h>

#include "ui/kit/NimbraAppearance.h"

namespace nimbra {
namespace {

TEST(DesktopAppearance, WithoutGnomesSchemaTheWindowIsLightWithMotion) {
  // With the schema there, the window would read GNOME's defaults, light with motion as well.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
  if (schema) g_settings_schema_unref(schema);
  ASSERT_EQ(schema, nullptr) << "the test's environment did not reach it";

  auto& appearance = NimbraAppearance::instance();
  appearance.install();  // must not abort, as GSettings does for an unknown schema
  EXPECT_FALSE(appearance.isDark());
  EXPECT_FALSE(appearance.reduceMotion());
}

}  // namespace
}  // namespace nimbra
