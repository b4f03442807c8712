#include "tests/support/ui/PageScreenshots.h"

#include <cstdlib>

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include "localization/Localization.h"

namespace nimbra::test {

std::string ScreenshotScene::name() const {
  return std::string(scheme == NimbraAppearance::Preference::dark ? "dark" : "light") + "-" + language + "-" +
         std::to_string(size.width()) + "x" + std::to_string(size.height());
}

std::filesystem::path screenshotFolder() {
  const char* directory = std::getenv("NIMBRA_SHOTS_DIR");
  if (!directory || !*directory) return {};
  const std::filesystem::path folder = directory;
  std::filesystem::create_directories(folder);
  return folder;
}

void forEachScreenshotScene(const std::vector<QSize>& sizes,
                            const std::function<void(const ScreenshotScene&, AppModelTestEnvironment&)>& render) {
  // The application palette of each scheme, as the window has it (desktop settings are ignored
  // under the test main).
  NimbraAppearance::instance().install();
  for (const auto scheme : {NimbraAppearance::Preference::light, NimbraAppearance::Preference::dark}) {
    NimbraAppearance::instance().setPreference(scheme);
    for (const std::string language : {"zh-Hans", "en", "ja", "ko"}) {
      for (const QSize size : sizes) {
        AppModelTestEnvironment environment;
        setInterfaceLanguage(language);
        NimbraAppearance::instance().applyInterfaceLanguage();
        render({scheme, language, size}, environment);
      }
    }
  }
  setInterfaceLanguage("zh-Hans");
  NimbraAppearance::instance().applyInterfaceLanguage();
  NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::light);
}

void settleForScreenshot(int rounds, std::chrono::milliseconds pause) {
  for (int i = 0; i < rounds; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(static_cast<int>(pause.count()));
  }
}

bool saveScreenshot(QWidget& widget, const std::filesystem::path& folder, const ScreenshotScene& scene,
                    const std::string& state) {
  const auto file = folder / (scene.name() + "-" + state + ".png");
  return widget.grab().save(QString::fromStdString(file.string()));
}

}  // namespace nimbra::test
