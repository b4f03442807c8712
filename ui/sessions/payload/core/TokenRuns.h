#pragma once

#include <string_view>
#include <vector>

namespace nimbra {

// Adds a run to a token list: empty texts are dropped and a run of the same kind as the last
// token extends it, so neighbouring tokens always differ in kind.
template <class Token, class Kind>
void appendToken(std::vector<Token>& tokens, std::string_view text, Kind kind) {
  if (text.empty()) return;
  if (!tokens.empty() && tokens.back().kind == kind) {
    tokens.back().text.append(text);
    return;
  }
  tokens.push_back(Token{std::string(text), kind});
}

}  // namespace nimbra
