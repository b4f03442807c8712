#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra {

// A byte range of a UTF-8 text.
struct TextRange {
  std::size_t begin = 0;
  std::size_t end = 0;

  bool operator==(const TextRange&) const = default;
};

// The session search query as payload texts are searched with it: trimmed of white space and
// line breaks, compared without regard to case or diacritics and without a locale. A query that
// is blank, or that folds to nothing (combining marks alone), matches nothing.
class PayloadSearchQuery {
 public:
  PayloadSearchQuery() = default;
  explicit PayloadSearchQuery(std::string_view query);

  const std::string& trimmedText() const { return trimmed_; }
  // True when nothing can match, so nothing is highlighted or counted.
  bool isEmpty() const { return folded_.empty(); }

  // Non-overlapping matches from the start of the text; each search goes on behind the last
  // match, and every match covers whole characters of the text.
  std::vector<TextRange> matches(std::string_view text) const;
  std::size_t countMatches(std::string_view text) const;

 private:
  template <class Visit>
  void forEachMatch(std::string_view text, Visit visit) const;

  std::string trimmed_;
  std::u32string folded_;
};

// The text a query is compared with: case folded, decomposed, non-spacing marks removed. Each
// folded unit remembers the byte offset of the character it came from.
struct SearchFoldedText {
  std::u32string units;
  std::vector<std::size_t> sourceOffsets;
  std::vector<bool> startsCharacter;
};
SearchFoldedText foldForSearch(std::string_view text);

}  // namespace nimbra
