#include "localization/LocalizedFormat.h"

#include <vector>

namespace nimbra {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string formatPlaceholders(std::string_view format, std::initializer_list<std::string> args) {
  const std::vector<std::string> values(args);
  std::string out;
  out.reserve(format.size() + 16);
  std::size_t nextSequential = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out.push_back('%');
      i += 2;
      continue;
    }
    // %[n$][0][width](@|s|d|u|ld|lu|lld|llu)
    std::size_t j = i + 1;
    std::size_t position = 0;
    std::size_t digitsStart = j;
    while (j < format.size() && isDigit(format[j])) ++j;
    if (j < format.size() && format[j] == '$' && j > digitsStart) {
      position = std::stoul(std::string(format.substr(digitsStart, j - digitsStart)));
      ++j;
    } else {
      j = digitsStart;
    }
    bool zeroPad = false;
    if (j < format.size() && format[j] == '0') {
      zeroPad = true;
      ++j;
    }
    std::size_t width = 0;
    while (j < format.size() && isDigit(format[j]) && width < 1000) width = width * 10 + (format[j++] - '0');
    std::size_t lengthModifiers = 0;
    while (j < format.size() && format[j] == 'l' && lengthModifiers < 2) {
      ++j;
      ++lengthModifiers;
    }
    if (j >= format.size()) {
      out.append(format.substr(i));
      break;
    }
    const char conversion = format[j];
    const bool known = conversion == '@' || conversion == 's' || conversion == 'd' || conversion == 'u' ||
                       conversion == 'i';
    if (!known || (lengthModifiers > 0 && (conversion == '@' || conversion == 's'))) {
      out.push_back('%');
      ++i;
      continue;
    }
    const std::size_t index = position > 0 ? position - 1 : nextSequential++;
    std::string text = index < values.size() ? values[index] : std::string();
    if (text.size() < width) {
      const bool negative = zeroPad && !text.empty() && text[0] == '-';
      const std::string pad(width - text.size(), zeroPad ? '0' : ' ');
      text = negative ? "-" + pad + text.substr(1) : pad + text;
    }
    out += text;
    i = j + 1;
  }
  return out;
}

}  // namespace nimbra
