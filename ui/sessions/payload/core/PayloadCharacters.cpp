#include "ui/sessions/payload/core/PayloadCharacters.h"

#include <unicode/uchar.h>

#include "platform/Utf8.h"

namespace nimbra {

char32_t nextPayloadCharacter(std::string_view text, std::size_t& position) {
  const auto lead = static_cast<unsigned char>(text[position]);
  if (lead < 0x80) {
    ++position;
    return lead;
  }
  return nextScalar(text, position);
}

bool isPayloadLetter(char32_t scalar) {
  if (scalar < 0x80) return (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_ALPHABETIC);
}

bool isPayloadNumber(char32_t scalar) {
  if (scalar < 0x80) return scalar >= '0' && scalar <= '9';
  return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isPayloadWhiteSpace(char32_t scalar) {
  if (scalar < 0x80) return scalar == ' ' || (scalar >= 0x09 && scalar <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
}

}  // namespace nimbra
