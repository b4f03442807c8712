#pragma once

#include <array>
#include <vector>

#include <QColor>
#include <QPalette>

namespace nimbra {

enum class NimbraColorScheme { light, dark };

// The neutral colours of the window for one colour scheme. Nothing is cached: every role is
// computed when read, so a view that builds its palette while painting always matches the
// appearance in effect. Accents come from the brand colours (NimbraColors.h).
class NimbraPalette {
 public:
  explicit NimbraPalette(NimbraColorScheme scheme) : scheme_(scheme) {}
  // The palette of the appearance in effect (NimbraAppearance).
  static NimbraPalette current();

  NimbraColorScheme colorScheme() const { return scheme_; }
  bool isDark() const { return scheme_ == NimbraColorScheme::dark; }

  QColor primaryText() const;    // titles, body text, neutral icons
  QColor secondaryText() const;  // captions, descriptions
  QColor border() const;         // card outlines, dividers
  QColor surface() const;        // an ordinary card
  QColor raisedSurface() const;  // emphasized cards, page headers, overlay cards, the status bar
  // The raised surface laid over the canvas, opaque: for cards that float over a page (overlay
  // cards, sheets, toasts), where the page's text would show through the translucent one.
  QColor floatingSurface() const;
  QColor controlFill() const;    // secondary buttons and similar controls
  QColor accentWash() const;     // behind a selected item or a brand badge

  // The value of one of two choices: `dark` in the dark scheme, else `light`.
  template <class T>
  T choose(T dark, T light) const {
    return isDark() ? dark : light;
  }

  // The three stops of the window's diagonal canvas gradient, top-left to bottom-right.
  std::array<QColor, 3> canvasGradient() const;
  // The sidebar column's diagonal gradient (three stops in dark, two in light).
  std::vector<QColor> sidebarGradient() const;

  // The Fusion palette of the application for this scheme, so stock widgets (scroll bars, text
  // fields, menus, dialogs) match the painted ones. Highlight is the window tint.
  QPalette qtPalette() const;

 private:
  NimbraColorScheme scheme_;
};

}  // namespace nimbra
