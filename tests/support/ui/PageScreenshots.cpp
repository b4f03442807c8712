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

bool ScreenshotScene::shoot(QWidget& widget, const std::string& state) const {
  settleForScreenshot();
  const auto file = folder / (name() + "-" + state + ".png");
  return widget.grab().save(QString::fromStdString(file.string()));
}

bool forEachScreenshotScene(const std::vector<QSize>& sizes,
                            const std::function<void(const ScreenshotScene&, AppModelTestEnvironment&)>& render) {
  const char* directory = std::getenv("NIMBRA_SHOTS_DIR");
  if (!directory || !*directory) return false;
  const std::filesystem::path folder = directory;
  std::filesystem::create_directories(folder);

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
        render({scheme, language, size, folder}, environment);
      }
    }
  }
  setInterfaceLanguage("zh-Hans");
  NimbraAppearance::instance().applyInterfaceLanguage();
  NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::light);
  return true;
}

void settleForScreenshot() {
  for (int i = 0; i < 30; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(20);
  }
}

}  // namespace nimbra::test
