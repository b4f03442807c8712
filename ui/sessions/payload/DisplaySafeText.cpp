#include "ui/sessions/payload/DisplaySafeText.h"

#include <QStringDecoder>

namespace nimbra {

namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;

bool isHiddenOrReordering(char16_t unit, KeptControls kept) {
  if (unit < 0x20) {
    if (unit == u'\t') return kept == KeptControls::none;
    if (unit == u'\n' || unit == u'\r') return kept != KeptControls::tabsAndLineBreaks;
    return true;
  }
  if (unit < 0x7F) return false;
  if (unit <= 0x9F) return true;  // DEL, C1
  switch (unit) {
    case 0x00AD:  // soft hyphen
    case 0x034F:  // combining grapheme joiner
    case 0x061C:  // Arabic letter mark
    case 0x115F:  // Hangul fillers, letters that draw nothing
    case 0x1160:
    case 0x3164:
    case 0xFFA0:
    case 0x180E:  // Mongolian vowel separator
    case 0xFEFF:  // zero-width no-break space, byte order mark
      return true;
    default: break;
  }
  return (unit >= 0x200B && unit <= 0x200F) ||  // zero-width space, joiners, directional marks
         (unit >= 0x2028 && unit <= 0x202E) ||  // line and paragraph separators, embeddings, overrides
         (unit >= 0x2060 && unit <= 0x206F) ||  // word joiner, invisible operators, isolates
         (unit >= 0xFFF9 && unit <= 0xFFFB);    // interlinear annotation
}

// Tag characters (U+E0000 to U+E007F) draw nothing and can spell out hidden text.
bool isTagCharacter(char16_t high, char16_t low) { return high == 0xDB40 && low >= 0xDC00 && low <= 0xDC7F; }

}  // namespace

void makeDisplaySafe(QString& text, KeptControls kept) {
  const qsizetype size = text.size();
  const QChar* units = text.constData();
  // Most text holds none of them: only a text that does is detached and written.
  qsizetype first = 0;
  const auto needsChange = [&](qsizetype i) {
    const char16_t unit = units[i].unicode();
    return isHiddenOrReordering(unit, kept) || (i + 1 < size && isTagCharacter(unit, units[i + 1].unicode()));
  };
  while (first < size && !needsChange(first)) ++first;
  if (first == size) return;
  QChar* shown = text.data();
  for (qsizetype i = first; i < size; ++i) {
    const char16_t unit = shown[i].unicode();
    if (i + 1 < size && isTagCharacter(unit, shown[i + 1].unicode())) {
      shown[i] = QChar(kReplacementCharacter);
      shown[++i] = QChar(kReplacementCharacter);
    } else if (isHiddenOrReordering(unit, kept)) {
      shown[i] = QChar(kReplacementCharacter);
    }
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
