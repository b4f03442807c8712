#include "platform/Text.h"

#include <algorithm>

namespace nimbra {

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

char asciiToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

char asciiToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int asciiHexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string asciiLowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiToLower(c);
  return out;
}

std::string asciiUppercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiToUpper(c);
  return out;
}

bool asciiCaseInsensitiveEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiToLower(x) == asciiToLower(y); });
}

bool asciiCaseInsensitiveStartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && asciiCaseInsensitiveEqual(text.substr(0, prefix.size()), prefix);
}

bool asciiCaseInsensitiveContains(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                        [](char x, char y) { return asciiToLower(x) == asciiToLower(y); });
  return it != text.end();
}

namespace {
bool isTrimmable(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
}  // namespace

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isTrimmable(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTrimmable(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> splitOnBlanks(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  return fields;
}

}  // namespace nimbra
