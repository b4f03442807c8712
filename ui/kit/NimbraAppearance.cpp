#include "ui/kit/NimbraAppearance.h"

#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QWidget>

#include "localization/Localization.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraDesktopSettings.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraStyle.h"
#include "ui/kit/NimbraToolkitTranslation.h"

namespace nimbra {
namespace {

bool ignoresDesktopSettings() {
  const char* value = std::getenv("NIMBRA_IGNORE_DESKTOP_SETTINGS");
  return value && std::strcmp(value, "1") == 0;
}

}  // namespace

NimbraAppearance& NimbraAppearance::instance() {
  static QPointer<NimbraAppearance> shared;
  if (!shared) shared = new NimbraAppearance(qApp);
  return *shared;
}

NimbraAppearance::NimbraAppearance(QObject* parent) : QObject(parent) {}

NimbraColorScheme NimbraAppearance::colorScheme() const {
  switch (preference_) {
    case Preference::light: return NimbraColorScheme::light;
    case Preference::dark: return NimbraColorScheme::dark;
    case Preference::system: break;
  }
  return systemScheme_;
}

void NimbraAppearance::setPreference(Preference preference) {
  const auto before = colorScheme();
  preference_ = preference;
  if (colorScheme() != before) {
    applyPalette();
    emit colorSchemeChanged();
  }
}

void NimbraAppearance::setSystemColorScheme(NimbraColorScheme scheme) {
  const auto before = colorScheme();
  systemScheme_ = scheme;
  if (colorScheme() != before) {
    applyPalette();
    emit colorSchemeChanged();
  }
}

void NimbraAppearance::setReduceMotion(bool reduce) {
  if (reduce == reduceMotion_) return;
  reduceMotion_ = reduce;
  emit reduceMotionChanged();
}

void NimbraAppearance::install() {
  if (installed_) return;
  installed_ = true;
  installNimbraAccessibility();
  QApplication::setStyle(new NimbraStyle);
  applied_ = colorScheme();
  QApplication::setPalette(palette().qtPalette());
  applyInterfaceLanguage();
  if (!ignoresDesktopSettings()) desktop_ = new NimbraDesktopSettings(this);
}

void NimbraAppearance::applyInterfaceLanguage() {
  applyToolkitTranslation(currentInterfaceLanguageCode());
  QApplication::setFont(nimbraFont(13));
  emit fontsChanged();
}

void NimbraAppearance::applyPalette() {
  if (!installed_ || applied_ == colorScheme()) return;
  applied_ = colorScheme();
  QApplication::setPalette(palette().qtPalette());
}

void repaintOnColorSchemeChange(QWidget* widget) {
  QObject::connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, widget,
                   qOverload<>(&QWidget::update));
}

}  // namespace nimbra
