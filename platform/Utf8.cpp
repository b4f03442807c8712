#include "platform/Utf8.h"

namespace nimbra {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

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
    // The last scalar starts at most three bytes back; a malformed byte stands alone.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (utf8SequenceLength(text, start) != end - start) start = end - 1;
    std::size_t probe = start;
    if (!isTrimmed(nextScalar(text, probe))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  const std::size_t left = text.size() - i;
  const auto continuation = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && continuation(i + 1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3 || !continuation(i + 1) || !continuation(i + 2)) return 0;
    if (lead == 0xE0 && byte(i + 1) < 0xA0) return 0;   // overlong
    if (lead == 0xED && byte(i + 1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4 || !continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return 0;
    if (lead == 0xF0 && byte(i + 1) < 0x90) return 0;   // overlong
    if (lead == 0xF4 && byte(i + 1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

bool isValidUTF8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // ASCII needs no sequence check, and most text is ASCII.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

char32_t nextScalar(std::string_view text, std::size_t& position) {
  const auto lead = static_cast<unsigned char>(text[position]);
  if (lead < 0x80) {
    ++position;
    return lead;
  }
  const std::size_t length = utf8SequenceLength(text, position);
  if (length == 0) {
    ++position;
    return kReplacementCharacter;
  }
  char32_t scalar = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) scalar = (scalar << 6) | (static_cast<unsigned char>(text[position + k]) & 0x3F);
  position += length;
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

bool isNewline(char32_t s) { return (s >= 0x0A && s <= 0x0D) || s == 0x85 || s == 0x2028 || s == 0x2029; }

bool isBlank(char32_t s) {
  return s == U' ' || s == U'\t' || s == 0xA0 || s == 0x1680 || (s >= 0x2000 && s <= 0x200A) || s == 0x202F ||
         s == 0x205F || s == 0x3000;
}

bool isWhitespaceOrNewline(char32_t s) { return isBlank(s) || isNewline(s); }

std::vector<std::string_view> splitAtNewlines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = nextScalar(text, i);
    if (!isNewline(c)) continue;
    lines.push_back(text.substr(start, at - start));
    if (c == U'\r' && i < text.size() && text[i] == '\n') ++i;
    start = i;
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string_view trimmedOfBlanks(std::string_view text) { return trimmedBy(text, isBlank); }

std::string_view trimmedOfWhitespaceAndNewlines(std::string_view text) {
  return trimmedBy(text, isWhitespaceOrNewline);
}

}  // namespace nimbra
