#include "ui/kit/NimbraFonts.h"

#include <QFontDatabase>

#include "localization/Localization.h"

namespace nimbra {

namespace {

bool isCJKLanguage(std::string_view languageCode) {
  return languageCode == "zh-Hans" || languageCode == "ja" || languageCode == "ko";
}

}  // namespace

QStringList nimbraFontFamilies(std::string_view languageCode) {
  QString first = QStringLiteral("Noto Sans CJK SC");
  if (languageCode == "ja") first = QStringLiteral("Noto Sans CJK JP");
  if (languageCode == "ko") first = QStringLiteral("Noto Sans CJK KR");
  QStringList families;
  // The CJK fonts draw curly quotes and apostrophes full-width, as their scripts set them; in a
  // Latin text they stand apart from their words. A Latin font goes first there, close to the
  // CJK fonts' own Latin in width and height, so the layout stays as it was.
  if (!isCJKLanguage(languageCode)) families << QStringLiteral("Nimbus Sans");
  families << first;
  for (const char* family : {"Noto Sans CJK SC", "Noto Sans CJK JP", "Noto Sans CJK KR", "Source Han Sans SC",
                             "WenQuanYi Micro Hei", "Noto Sans", "DejaVu Sans", "sans-serif"}) {
    const QString name = QString::fromLatin1(family);
    if (!families.contains(name)) families << name;
  }
  return families;
}

QFont nimbraFont(int pixelSize, QFont::Weight weight) {
  QFont font;
  font.setFamilies(nimbraFontFamilies(currentInterfaceLanguageCode()));
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

QFont nimbraMonospacedFont(int pixelSize, QFont::Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

QFont nimbraUppercaseFont(QFont font, double tracking) {
  font.setCapitalization(QFont::AllUppercase);
  font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
  return font;
}

}  // namespace nimbra
