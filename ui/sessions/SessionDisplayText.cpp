#include "ui/sessions/SessionDisplayText.h"

namespace nimbra {

namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;

bool isHiddenOrReordering(char16_t unit) {
  if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) return true;  // C0, DEL, C1
  switch (unit) {
    case 0x061C:  // Arabic letter mark
    case 0x200E:  // left-to-right mark
    case 0x200F:  // right-to-left mark
      return true;
    default: break;
  }
  return (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
}

}  // namespace

QString displaySafeText(std::string_view text) {
  QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  for (QChar& character : shown) {
    if (isHiddenOrReordering(character.unicode())) character = QChar(kReplacementCharacter);
  }
  return shown;
}

}  // namespace nimbra
