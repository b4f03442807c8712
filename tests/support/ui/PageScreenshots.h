#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QSize>

#include "tests/support/app/AppModelTestEnvironment.h"
#include "ui/kit/NimbraAppearance.h"

class QWidget;

namespace nimbra::test {

// The colour scheme, interface language and size of one set of a page's pictures.
struct ScreenshotScene {
  NimbraAppearance::Preference scheme;
  std::string language;
  QSize size;

  // "<light|dark>-<language>-<width>x<height>", the start of each picture's file name.
  std::string name() const;
};

// The page area of the smallest window (1200 × 780 less the sidebar, 240, and the status bar, 58)
// and of a large one.
inline const std::vector<QSize> kPageScreenshotSizes{{960, 722}, {1660, 1142}};

// The folder NIMBRA_SHOTS_DIR names, created; empty when the variable is not set (the pictures
// are for looking at, so a picture test skips then).
std::filesystem::path screenshotFolder();

// Installs the window's palette and calls `render` for the light and the dark scheme, each
// interface language (zh-Hans, en, ja, ko) and each of `sizes`, every time with a fresh test
// environment whose settings hold that language (the environment empties the settings store, so
// the language is stored after it is made) and with the scheme and the language's fonts in
// effect. Afterwards Simplified Chinese and the light scheme are back.
void forEachScreenshotScene(const std::vector<QSize>& sizes,
                            const std::function<void(const ScreenshotScene&, AppModelTestEnvironment&)>& render);

// Processes events `rounds` times, waiting `pause` each time, so pending layouts, animations and
// posted events have settled before a picture is taken.
void settleForScreenshot(int rounds, std::chrono::milliseconds pause);

// Writes `widget`'s picture to `folder`/"<scene name>-<state>.png"; false when it cannot.
bool saveScreenshot(QWidget& widget, const std::filesystem::path& folder, const ScreenshotScene& scene,
                    const std::string& state);

}  // namespace nimbra::test
