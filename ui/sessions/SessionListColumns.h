#pragma once

#include <string_view>

#include <QRect>

namespace nimbra {

// The five columns of the session list, shared by its column header and its rows so they line
// up: direction (20), address (the rest), protocol (100), size (58, 70 in English) and time (68,
// 88 in English and Korean, whose times carry a morning or afternoon marker), 8 apart, inside 14
// of padding on each side.
struct SessionListColumns {
  static constexpr int kSpacing = 8;
  static constexpr int kHorizontalPadding = 14;
  static constexpr int kDirectionWidth = 20;
  static constexpr int kProtocolWidth = 100;

  static int sizeWidth(std::string_view languageCode) { return languageCode == "en" ? 70 : 58; }
  static int timeWidth(std::string_view languageCode) { return languageCode == "en" || languageCode == "ko" ? 88 : 68; }

  // The columns of a row (or of the header) occupying `area`, each as tall as it.
  static SessionListColumns layout(const QRect& area, std::string_view languageCode);

  QRect direction;
  QRect address;
  QRect protocol;
  QRect size;
  QRect time;
};

}  // namespace nimbra
