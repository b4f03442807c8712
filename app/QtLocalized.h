#pragma once

#include <string>
#include <string_view>

#include <QString>

#include "localization/Localization.h"

// Found by argument-dependent lookup (QString lives in the global namespace), so QString values
// can fill placeholders like any other text.
inline std::string toPlaceholderText(const QString& text) { return text.toStdString(); }

namespace nimbra {

// The Qt forms of the lookups: the same keys and tables, handed back as QString for the model's
// published texts and the window. Call them as qt::localized("…") so the key check finds them.
namespace qt {

inline QString localized(std::string_view key) { return QString::fromStdString(nimbra::localized(key)); }

template <class... Args>
QString localizedFormat(std::string_view key, const Args&... args) {
  return QString::fromStdString(nimbra::localizedFormat(key, args...));
}

}  // namespace qt
}  // namespace nimbra
