// Runs with GSETTINGS_BACKEND=memory, without a session bus and with the desktop settings
// followed, so GNOME's interface schema alone decides.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <string>

#include <gtest/gtest.h>

#include <QTest>

#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraDesktopSettings.h"

namespace nimbra {
namespace {

TEST(DesktopAppearance, FollowsGnomeColorSchemeAndAnimationsAsTheyChange) {
  // On the desktop's own store the writes below would go to its service, land in the user's
  // settings and, once done, read back as they were before: only the in-process store shows
  // what the window does with a change.
  GSettingsBackend* store = g_settings_backend_get_default();
  const std::string storeType = G_OBJECT_TYPE_NAME(store);
  g_object_unref(store);
  ASSERT_EQ(storeType, "GMemorySettingsBackend") << "the test's environment did not reach it";

  GSettings* gnome = g_settings_new("org.gnome.desktop.interface");
  g_settings_set_string(gnome, "color-scheme", "prefer-dark");
  g_settings_set_boolean(gnome, "enable-animations", FALSE);

  auto& appearance = NimbraAppearance::instance();
  appearance.install();
  EXPECT_TRUE(appearance.isDark());
  EXPECT_TRUE(appearance.reduceMotion());

  g_settings_set_string(gnome, "color-scheme", "default");
  g_settings_set_boolean(gnome, "enable-animations", TRUE);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !appearance.isDark() && !appearance.reduceMotion(); }, 3000));

  // The user's choice wins over the desktop: the desktop's change arrives and is kept, and the
  // window stays as chosen.
  appearance.setPreference(NimbraAppearance::Preference::light);
  g_settings_set_string(gnome, "color-scheme", "prefer-dark");
  EXPECT_TRUE(QTest::qWaitFor([&] { return appearance.systemColorScheme() == NimbraColorScheme::dark; }, 3000));
  EXPECT_FALSE(appearance.isDark());
  g_object_unref(gnome);
}

TEST(DesktopAppearance, PortalPreferenceWinsAndNoPreferenceFallsBackToGnome) {
  struct Row {
    std::optional<unsigned> portal;
    const char* gnome;
    NimbraColorScheme expected;
  };
  const Row rows[] = {
      {1u, "default", NimbraColorScheme::dark},          {2u, "prefer-dark", NimbraColorScheme::light},
      {0u, "prefer-dark", NimbraColorScheme::dark},      {std::nullopt, "prefer-dark", NimbraColorScheme::dark},
      {std::nullopt, "prefer-light", NimbraColorScheme::light}, {std::nullopt, "", NimbraColorScheme::light},
      {7u, "default", NimbraColorScheme::light},
  };
  for (const auto& row : rows)
    EXPECT_EQ(NimbraDesktopSettings::resolve(row.portal, QString::fromLatin1(row.gnome)), row.expected) << row.gnome;
}

}  // namespace
}  // namespace nimbra
