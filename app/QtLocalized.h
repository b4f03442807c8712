#pragma once

#include <string>
#include <string_view>

#include <QString>

#include "localization/Localization.h"

namespace nimbra {

inline std::string toPlaceholderText(const QString& text) { return text.toStdString(); }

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
