#pragma once

#include <string_view>

#include <QColor>
#include <QString>
#include <QUuid>

namespace nimbra {

// The styles of a page's toast; each picks an icon and a tint. The rules page also uses `error`.
enum class NimbraToastStyle { success, information, warning, error };

// A transient message of a page: made fresh (new id) for every toast; the dismissal compares ids.
struct NimbraToast {
  QUuid id;
  NimbraToastStyle style = NimbraToastStyle::success;
  QString title;    // already localized
  QString message;  // already localized

  static NimbraToast make(NimbraToastStyle style, QString title, QString message) {
    return NimbraToast{QUuid::createUuid(), style, std::move(title), std::move(message)};
  }
};

// success: green "checkmark"; information: deep green "info"; warning: amber "exclamationmark";
// error: coral "xmark".
QColor nimbraToastTint(NimbraToastStyle style);
std::string_view nimbraToastSymbol(NimbraToastStyle style);

}  // namespace nimbra
