// The page picture tests' scene loop: each scene's test environment empties the settings store,
// where the interface language lives, so a loop that set the language only before making the
// environment would render every picture in Simplified Chinese.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QLabel>

#include "app/QtLocalized.h"
#include "localization/Localization.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/ui/PageScreenshots.h"
#include "ui/kit/NimbraAppearance.h"

namespace nimbra {
namespace {

using ::testing::ElementsAre;

TEST(PageScreenshotsTest, EachSceneRendersInItsOwnLanguageAndSchemeAndTheDefaultsComeBack) {
  const auto render = [](const test::ScreenshotScene&, test::AppModelTestEnvironment&) { FAIL() << "rendered"; };
  ::unsetenv("NIMBRA_SHOTS_DIR");
  EXPECT_FALSE(test::forEachScreenshotScene({QSize(320, 200)}, render)) << "no pictures folder: nothing rendered";

  testing::TemporaryFolder folder;
  ::setenv("NIMBRA_SHOTS_DIR", (folder.path() / "shots").c_str(), 1);
  std::vector<std::string> scenes;
  const bool rendered = test::forEachScreenshotScene(
      {QSize(320, 200)}, [&](const test::ScreenshotScene& scene, test::AppModelTestEnvironment& environment) {
        auto model = environment.makeModel();
        EXPECT_EQ(NimbraAppearance::instance().preference(), scene.scheme) << scene.name();
        QLabel label(qt::localized("取消"));
        label.resize(scene.size);
        EXPECT_TRUE(scene.shoot(label, "label")) << scene.name();
        scenes.push_back(scene.name() + " " + label.text().toStdString());
      });
  ::unsetenv("NIMBRA_SHOTS_DIR");

  ASSERT_TRUE(rendered);
  EXPECT_THAT(scenes, ElementsAre("light-zh-Hans-320x200 取消", "light-en-320x200 Cancel", "light-ja-320x200 キャンセル",
                                  "light-ko-320x200 취소", "dark-zh-Hans-320x200 取消", "dark-en-320x200 Cancel",
                                  "dark-ja-320x200 キャンセル", "dark-ko-320x200 취소"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "shots" / "dark-ko-320x200-label.png"));
  EXPECT_EQ(currentInterfaceLanguageCode(), "zh-Hans");
  EXPECT_EQ(NimbraAppearance::instance().preference(), NimbraAppearance::Preference::light);
}

}  // namespace
}  // namespace nimbra
