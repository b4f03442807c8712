#pragma once

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace nimbra {

// Fills printf-style placeholders with texts: "%@", "%s", "%d", "%ld", "%lld", "%u", "%llu", each
// optionally positional ("%2$@") and zero-padded or widened ("%02d"); "%%" is a percent sign.
// Sequential placeholders take the arguments in order; a placeholder without an argument becomes
// empty, and anything that is not a known placeholder is copied as it stands.
std::string formatPlaceholders(std::string_view format, std::initializer_list<std::string> args);

inline std::string toPlaceholderText(std::string_view text) { return std::string(text); }
inline std::string toPlaceholderText(const char* text) { return text ? std::string(text) : std::string(); }
inline std::string toPlaceholderText(const std::string& text) { return text; }
template <std::integral T>
  requires(!std::is_same_v<T, bool> && !std::is_same_v<T, char>)
std::string toPlaceholderText(T value) {
  return std::to_string(value);
}

}  // namespace nimbra
