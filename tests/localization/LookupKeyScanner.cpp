#include "tests/localization/LookupKeyScanner.h"

#include "platform/Utf8.h"

#include <array>
#include <cctype>
#include <optional>
#include <utility>

namespace nimbra::testing {
namespace {

constexpr std::array<std::string_view, 4> kLookupFunctions = {"localized", "localizedFormat", "localizationKey",
                                                               "localizedString"};

struct Token {
  enum class Kind { identifier, literal, punctuation };
  Kind kind;
  std::string text;  // the name, the decoded literal, or the punctuation character
};

bool isIdentifierCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view source) : s_(source) {}

  std::vector<Token> tokens() {
    std::vector<Token> out;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (s_.substr(i_, 2) == "//") {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (s_.substr(i_, 2) == "/*") {
        const auto end = s_.find("*/", i_ + 2);
        i_ = end == std::string_view::npos ? s_.size() : end + 2;
      } else if (c == '"') {
        out.push_back({Token::Kind::literal, quoted('"')});
      } else if (c == '\'') {
        quoted('\'');
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        // A number, digit separators ("1'000") included.
        while (i_ < s_.size() && (isIdentifierCharacter(s_[i_]) || s_[i_] == '\'' || s_[i_] == '.')) ++i_;
      } else if (isIdentifierCharacter(c)) {
        const auto start = i_;
        while (i_ < s_.size() && isIdentifierCharacter(s_[i_])) ++i_;
        const std::string name(s_.substr(start, i_ - start));
        if (i_ < s_.size() && s_[i_] == '"' && name.ends_with('R')) {
          out.push_back({Token::Kind::literal, raw()});
        } else if (i_ < s_.size() && (s_[i_] == '"' || s_[i_] == '\'') &&
                   (name == "u8" || name == "u" || name == "U" || name == "L")) {
          const char quote = s_[i_];
          auto text = quoted(quote);
          if (quote == '"') out.push_back({Token::Kind::literal, std::move(text)});
        } else {
          out.push_back({Token::Kind::identifier, name});
        }
      } else {
        if (!std::isspace(static_cast<unsigned char>(c))) out.push_back({Token::Kind::punctuation, std::string(1, c)});
        ++i_;
      }
    }
    return out;
  }

 private:
  // A literal from its opening quote, escapes decoded; `i_` ends past the closing quote.
  std::string quoted(char quote) {
    std::string text;
    ++i_;
    while (i_ < s_.size() && s_[i_] != quote) {
      if (s_[i_] != '\\' || i_ + 1 >= s_.size()) {
        text.push_back(s_[i_++]);
        continue;
      }
      const char e = s_[i_ + 1];
      i_ += 2;
      switch (e) {
        case 'n': text.push_back('\n'); break;
        case 't': text.push_back('\t'); break;
        case 'r': text.push_back('\r'); break;
        case 'a': text.push_back('\a'); break;
        case 'b': text.push_back('\b'); break;
        case 'f': text.push_back('\f'); break;
        case 'v': text.push_back('\v'); break;
        case 'x': text.push_back(static_cast<char>(digits(16, 2))); break;
        case 'u': appendUTF8(text, static_cast<char32_t>(digits(16, 4))); break;
        case 'U': appendUTF8(text, static_cast<char32_t>(digits(16, 8))); break;
        default:
          if (e >= '0' && e <= '7') {
            --i_;
            text.push_back(static_cast<char>(digits(8, 3)));
          } else {
            text.push_back(e);  // \" \' \\ \?
          }
      }
    }
    ++i_;
    return text;
  }

  unsigned long digits(int base, std::size_t most) {
    unsigned long value = 0;
    for (std::size_t n = 0; n < most && i_ < s_.size(); ++n, ++i_) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s_[i_])));
      const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 99;
      if (digit >= base) break;
      value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
    }
    return value;
  }

  // R"delimiter( ... )delimiter", taken as written.
  std::string raw() {
    const auto open = s_.find('(', i_);
    if (open == std::string_view::npos) {
      i_ = s_.size();
      return {};
    }
    const std::string closing = ")" + std::string(s_.substr(i_ + 1, open - i_ - 1)) + "\"";
    const auto end = s_.find(closing, open + 1);
    const auto stop = end == std::string_view::npos ? s_.size() : end;
    std::string text(s_.substr(open + 1, stop - open - 1));
    i_ = end == std::string_view::npos ? s_.size() : end + closing.size();
    return text;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

bool isLookupFunction(const Token& token) {
  if (token.kind != Token::Kind::identifier) return false;
  for (const auto name : kLookupFunctions)
    if (token.text == name) return true;
  return false;
}

}  // namespace

std::vector<std::string> lookupKeysInSource(std::string_view source) {
  const auto tokens = Tokenizer(source).tokens();
  std::vector<std::string> keys;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (!isLookupFunction(tokens[i]) || tokens[i + 1].text != "(" ||
        tokens[i + 1].kind != Token::Kind::punctuation)
      continue;
    int depth = 0;
    std::optional<std::string> pending;  // adjacent literals join into one key
    for (std::size_t k = i + 2; k < tokens.size(); ++k) {
      const Token& token = tokens[k];
      if (token.kind == Token::Kind::literal) {
        // A literal inside a nested call is that call's argument, not the key.
        if (depth == 0) pending = pending.value_or("") + token.text;
        continue;
      }
      if (pending) keys.push_back(*std::exchange(pending, std::nullopt));
      if (token.kind != Token::Kind::punctuation) continue;
      const char c = token.text[0];
      if (c == '(' || c == '[' || c == '{') ++depth;
      if (c == ')' || c == ']' || c == '}') {
        if (depth == 0) break;
        --depth;
      }
      if (c == ',' && depth == 0) break;
    }
    if (pending) keys.push_back(*pending);
  }
  return keys;
}

}  // namespace nimbra::testing
