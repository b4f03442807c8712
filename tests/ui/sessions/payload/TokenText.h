#pragma once

#include <string>
#include <vector>

namespace nimbra::test {

// The token texts joined in order: a tokenizer must give its input back this way.
template <class Token>
std::string joinedTokenText(const std::vector<Token>& tokens) {
  std::string text;
  for (const auto& token : tokens) text += token.text;
  return text;
}

}  // namespace nimbra::test
