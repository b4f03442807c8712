#pragma once

#include <QObject>
#include <QPointer>

#include "ui/kit/NimbraPalette.h"

class QWidget;

namespace nimbra {

class NimbraDesktopSettings;

// The appearance the window draws with: the colour scheme (the user's choice, or the desktop's
// when the choice is "system"), whether motion is reduced, and the fonts of the interface
// language. Views read it while painting and repaint on its signals; nothing caches a colour
// across a change.
class NimbraAppearance : public QObject {
  Q_OBJECT

 public:
  enum class Preference { system, light, dark };

  // The application's one instance (needs the QApplication).
  static NimbraAppearance& instance();

  NimbraColorScheme colorScheme() const;
  bool isDark() const { return colorScheme() == NimbraColorScheme::dark; }
  NimbraPalette palette() const { return NimbraPalette(colorScheme()); }
  bool reduceMotion() const { return reduceMotion_; }
  Preference preference() const { return preference_; }
  NimbraColorScheme systemColorScheme() const { return systemScheme_; }

  void setPreference(Preference preference);
  // What the desktop reports; the desktop watcher calls these, tests may too.
  void setSystemColorScheme(NimbraColorScheme scheme);
  void setReduceMotion(bool reduce);

  // Sets the Fusion style, the palette of the scheme in effect and the font of the interface
  // language on the application, then starts following the desktop's colour scheme and
  // animation setting, unless NIMBRA_IGNORE_DESKTOP_SETTINGS=1 (the test main sets it): then the
  // system scheme stays light and motion stays on.
  void install();
  // Sets the application font again for the current interface language (CJK families differ),
  // and Qt's own words (context menus, file dialog, standard buttons) in that language.
  void applyInterfaceLanguage();

 signals:
  void colorSchemeChanged();
  void reduceMotionChanged();
  void fontsChanged();

 private:
  explicit NimbraAppearance(QObject* parent);
  void applyPalette();

  Preference preference_ = Preference::system;
  NimbraColorScheme systemScheme_ = NimbraColorScheme::light;
  bool reduceMotion_ = false;
  bool installed_ = false;
  NimbraColorScheme applied_ = NimbraColorScheme::light;
  QPointer<NimbraDesktopSettings> desktop_;
};

// Repaints the widget whenever the colour scheme changes (its colours are read while painting).
void repaintOnColorSchemeChange(QWidget* widget);

}  // namespace nimbra
