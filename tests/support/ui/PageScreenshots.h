#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QSize>

#include "tests/support/app/AppModelTestEnvironment.h"
#include "ui/kit/NimbraAppearance.h"

class QWidget;

namespace nimbra::test {

// The colour scheme, interface language and size of one set of a page's pictures, and the folder
// they go to.
struct ScreenshotScene {
  NimbraAppearance::Preference scheme;
  std::string language;
  QSize size;
  std::filesystem::path folder;

  // "<light|dark>-<language>-<width>x<height>", the start of each picture's file name.
  std::string name() const;
  // Lets pending layouts, animations and posted events settle, then writes `widget`'s picture to
  // the folder as "<name>-<state>.png"; false when it cannot.
  bool shoot(QWidget& widget, const std::string& state) const;
};

// The page area of the smallest window (1200 × 780 less the sidebar, 240, and the status bar, 58)
// and of a large one.
inline const std::vector<QSize> kPageScreenshotSizes{{960, 722}, {1660, 1142}};

// The pictures are for looking at, not a check: without NIMBRA_SHOTS_DIR this renders nothing and
// returns false (the test skips then). Otherwise it creates that folder, installs the window's
// palette and calls `render` for the light and the dark scheme, each interface language (zh-Hans,
// en, ja, ko) and each of `sizes`, every time with a fresh test environment whose settings hold
// that language (the environment empties the settings store, so the language is stored after it
// is made) and with the scheme and the language's fonts in effect. Afterwards Simplified Chinese
// and the light scheme are back.
bool forEachScreenshotScene(const std::vector<QSize>& sizes,
                            const std::function<void(const ScreenshotScene&, AppModelTestEnvironment&)>& render);

// Processes events for a while, so pending layouts, animations and posted events have settled.
void settleForScreenshot();

}  // namespace nimbra::test
