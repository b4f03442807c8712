#include "records/http/HTTPText.h"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "localization/Localization.h"

namespace nimbra {

bool isValidUTF8(std::string_view text) {
  // NUL is a valid character here, which rules out the GLib validator.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else return false;
    if (static_cast<std::size_t>(end - p) < length) return false;
    if (p[1] < low || p[1] > high) return false;
    for (std::size_t i = 2; i < length; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    p += length;
  }
  return true;
}

char32_t nextScalar(std::string_view text, std::size_t& position) {
  const auto lead = static_cast<unsigned char>(text[position]);
  if (lead < 0x80) {
    ++position;
    return lead;
  }
  int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t scalar = lead & (0x3F >> (length - 1));
  for (int i = 1; i < length && position + i < text.size(); ++i)
    scalar = (scalar << 6) | (static_cast<unsigned char>(text[position + i]) & 0x3F);
  // Never past the end, even for a cut sequence in text that was not validated.
  position = std::min(position + length, text.size());
  return scalar;
}

void appendUTF8(std::string& out, char32_t scalar) {
  if (scalar < 0x80) {
    out.push_back(static_cast<char>(scalar));
  } else if (scalar < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else if (scalar < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  }
}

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

bool isBlank(char32_t s) {
  return s == U' ' || s == U'\t' || s == 0xA0 || s == 0x1680 || (s >= 0x2000 && s <= 0x200A) || s == 0x202F ||
         s == 0x205F || s == 0x3000;
}

bool isWhitespaceOrNewline(char32_t s) {
  return isBlank(s) || (s >= 0x09 && s <= 0x0D) || s == 0x85 || s == 0x2028 || s == 0x2029;
}

namespace {

template <class Predicate>
std::string_view trimmedBy(std::string_view text, Predicate isTrimmed) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!isTrimmed(nextScalar(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    if (!isTrimmed(nextScalar(text, probe))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

std::string_view trimmedOfBlanks(std::string_view text) { return trimmedBy(text, isBlank); }
std::string_view trimmedOfWhitespaceAndNewlines(std::string_view text) {
  return trimmedBy(text, isWhitespaceOrNewline);
}

std::string unicodeLowercased(std::string_view text) {
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii || !isValidUTF8(text)) {
    std::string out(text);
    for (auto& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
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
