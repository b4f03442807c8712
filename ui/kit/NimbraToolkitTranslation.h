#pragma once

#include <string_view>

#include <QString>

namespace nimbra {

// The name of Qt's own catalogue for an interface language ("qtbase_zh_CN" for "zh-Hans"), or an
// empty text for English, which Qt's own words already are.
QString toolkitCatalogName(std::string_view languageCode);

// Qt draws some words itself: the context menu of every text field (Undo … Select All), its file
// dialog, the standard buttons of message and button boxes. They speak the interface language
// through Qt's own translations (Debian: qt6-translations-l10n), installed here for the language
// given and replacing the one installed before; Qt then retranslates its open widgets. A missing
// catalogue leaves Qt's words in English.
void applyToolkitTranslation(std::string_view languageCode);

}  // namespace nimbra
