#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nimbra {

// Splits at "\n", "\r\n" and a lone "\r", so line numbers match what an editor shows.
// A final line break does not produce an empty last line.
std::vector<std::string_view> splitLines(std::string_view text);

char asciiToLower(char c);
char asciiToUpper(char c);
// The value of a hexadecimal digit of either case, or -1 for any other character.
int asciiHexDigitValue(char c);
std::string asciiLowercased(std::string_view text);
std::string asciiUppercased(std::string_view text);
bool asciiCaseInsensitiveEqual(std::string_view a, std::string_view b);
bool asciiCaseInsensitiveStartsWith(std::string_view text, std::string_view prefix);
bool asciiCaseInsensitiveContains(std::string_view text, std::string_view needle);

// Trims ASCII white space and line breaks (space, tab, CR, LF, VT, FF) at both ends.
std::string_view trimmed(std::string_view text);

// Splits at runs of ASCII spaces and tabs, dropping empty fields.
std::vector<std::string_view> splitOnBlanks(std::string_view text);

}  // namespace nimbra
