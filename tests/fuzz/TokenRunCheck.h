#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// Aborts (so the fuzzer keeps the input) unless the runs cover `text` exactly, in order, none
// empty, no two neighbours of one kind.
template <class Token>
void checkTokenRuns(const std::vector<Token>& tokens, std::string_view text) {
  std::string joined;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].text.empty()) std::abort();
    if (i > 0 && tokens[i].kind == tokens[i - 1].kind) std::abort();
    joined += tokens[i].text;
  }
  if (joined != text) std::abort();
}
