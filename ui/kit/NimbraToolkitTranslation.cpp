#include "ui/kit/NimbraToolkitTranslation.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace nimbra {
namespace {

// Qt names its catalogues after the locale, not the script: Simplified Chinese is zh_CN.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kCatalogLocales = {{
    {"zh-Hans", "zh_CN"},
    {"ja", "ja"},
    {"ko", "ko"},
}};

}  // namespace

QString toolkitCatalogName(std::string_view languageCode) {
  for (const auto& [code, locale] : kCatalogLocales) {
    if (code == languageCode) return QStringLiteral("qtbase_") + QString::fromLatin1(locale.data(), static_cast<int>(locale.size()));
  }
  return {};
}

void applyToolkitTranslation(std::string_view languageCode) {
  // One translator at a time, owned by the application. Installing one for the language already
  // in effect would only make every widget retranslate for nothing.
  static QPointer<QTranslator> installed;
  static std::optional<std::string> appliedLanguage;
  if (appliedLanguage == languageCode) return;
  appliedLanguage = std::string(languageCode);
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    installed->deleteLater();
    installed = nullptr;
  }
  const QString catalog = toolkitCatalogName(languageCode);
  if (catalog.isEmpty()) return;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(catalog, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    qWarning("Qt's own words stay in English: its catalogue %s is not installed", qPrintable(catalog));
    return;
  }
  translator->setParent(QCoreApplication::instance());
  installed = translator.release();
  QCoreApplication::installTranslator(installed);
}

}  // namespace nimbra
