#include "ui/sessions/payload/DisplaySafeText.h"

#include <QStringDecoder>

namespace nimbra {

namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;

bool isPlaceholderShown(char16_t unit, KeptControls kept) {
  if (unit < 0x20) {
    if (unit == u'\t') return kept == KeptControls::none;
    if (unit == u'\n' || unit == u'\r') return kept != KeptControls::tabsAndLineBreaks;
    return true;
  }
  if (unit < 0x7F) return false;
  if (unit <= 0x9F) return true;  // DEL, C1
  return (unit >= 0x2028 && unit <= 0x202E) ||  // line and paragraph separators, embeddings, overrides
         (unit >= 0x2066 && unit <= 0x2069);    // isolates
}

}  // namespace

void makeDisplaySafe(QString& text, KeptControls kept) {
  const qsizetype size = text.size();
  const QChar* units = text.constData();
  // Most text holds none of them: only a text that does is detached and written. Every such
  // character is a single UTF-16 unit, never half of a surrogate pair.
  qsizetype first = 0;
  while (first < size && !isPlaceholderShown(units[first].unicode(), kept)) ++first;
  if (first == size) return;
  QChar* shown = text.data();
  for (qsizetype i = first; i < size; ++i) {
    if (isPlaceholderShown(shown[i].unicode(), kept)) shown[i] = QChar(kReplacementCharacter);
  }
}

QString capturedText(std::string_view text) {
  // Stateless: a character cut off at the end is a malformed byte too, not kept for more input.
  QStringDecoder decoder(QStringConverter::Utf8,
                         QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  return decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

QString displaySafeText(std::string_view text, KeptControls kept) {
  QString shown = capturedText(text);
  makeDisplaySafe(shown, kept);
  return shown;
}

}  // namespace nimbra
