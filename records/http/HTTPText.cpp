#include "records/http/HTTPText.h"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "localization/Localization.h"
#include "platform/Text.h"

namespace nimbra {

std::string latin1ToUTF8(std::string_view bytes) {
  // Heads are nearly always ASCII, which is already UTF-8.
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) appendUTF8(out, static_cast<unsigned char>(c));
  return out;
}

std::optional<std::string> utf8ToLatin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t position = 0; position < text.size();) {
    const char32_t scalar = nextScalar(text, position);
    if (scalar > 0xFF) return std::nullopt;
    out.push_back(static_cast<char>(scalar));
  }
  return out;
}

std::string unicodeLowercased(std::string_view text) {
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii || !isValidUTF8(text)) {
    return asciiLowercased(text);
  }
  std::unique_ptr<gchar, decltype(&g_free)> lowered(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())),
                                                    &g_free);
  return lowered ? std::string(lowered.get()) : std::string(text);
}

bool isLetterOrMark(char32_t scalar) {
  switch (g_unichar_type(scalar)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_NON_SPACING_MARK:
      return true;
    default:
      return false;
  }
}

bool isNumber(char32_t scalar) {
  switch (g_unichar_type(scalar)) {
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

bool isUppercaseLetter(char32_t scalar) { return g_unichar_isupper(scalar); }

std::size_t scalarCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

std::string_view scalarPrefix(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

std::string limitTextForDisplay(std::string_view text) {
  const auto prefix = scalarPrefix(text, kDisplayTextCharacterLimit);
  if (prefix.size() == text.size()) return std::string(text);
  return std::string(prefix) +
         localizedFormat("\n\n……内容过长，页面仅显示前 %@ 个字符。", std::to_string(kDisplayTextCharacterLimit));
}

bool containsControlCharacters(std::string_view text) {
  std::size_t scanned = 0;
  for (std::size_t position = 0; position < text.size() && scanned < kControlCharacterScanLimit; ++scanned) {
    const char32_t scalar = nextScalar(text, position);
    if (scalar < 0x20 && scalar != U'\t' && scalar != U'\n' && scalar != U'\r') return true;
  }
  return false;
}

bool substringStartsWith(std::string_view slice, std::string_view prefix) { return slice.starts_with(prefix); }

std::string_view stringSuffixFromIndex(std::string_view text, std::size_t position) {
  return position >= text.size() ? std::string_view() : text.substr(position);
}

}  // namespace nimbra
