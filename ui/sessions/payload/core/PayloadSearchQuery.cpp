#include "ui/sessions/payload/core/PayloadSearchQuery.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <functional>

#include "platform/Utf8.h"
#include "ui/sessions/payload/core/PayloadCharacters.h"

namespace nimbra {

namespace {

const icu::Normalizer2* decompositionNormalizer() {
  static const icu::Normalizer2* normalizer = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? instance : nullptr;
  }();
  return normalizer;
}

void appendCaseFolded(std::u32string& out, UChar32 scalar) {
  if (scalar < 0x80) {
    out.push_back(static_cast<char32_t>(scalar >= 'A' && scalar <= 'Z' ? scalar + ('a' - 'A') : scalar));
    return;
  }
  UChar source[2];
  int32_t sourceLength = 0;
  U16_APPEND_UNSAFE(source, sourceLength, scalar);
  UChar folded[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strFoldCase(folded, 8, source, sourceLength, U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) {
    out.push_back(static_cast<char32_t>(scalar));
    return;
  }
  for (int32_t i = 0; i < length;) {
    UChar32 unit;
    U16_NEXT(folded, i, length, unit);
    out.push_back(static_cast<char32_t>(unit));
  }
}

// Appends the folded form of one scalar: its canonical decomposition without non-spacing marks,
// each remaining scalar case folded.
void appendFolded(std::u32string& out, char32_t scalar) {
  if (scalar < 0x80) {
    appendCaseFolded(out, static_cast<UChar32>(scalar));
    return;
  }
  icu::UnicodeString decomposition;
  const icu::Normalizer2* normalizer = decompositionNormalizer();
  if (normalizer == nullptr || !normalizer->getDecomposition(static_cast<UChar32>(scalar), decomposition))
    decomposition = icu::UnicodeString(static_cast<UChar32>(scalar));
  for (int32_t i = 0; i < decomposition.length();) {
    const UChar32 part = decomposition.char32At(i);
    i += U16_LENGTH(part);
    if (u_charType(part) == U_NON_SPACING_MARK) continue;
    appendCaseFolded(out, part);
  }
}

}  // namespace

SearchFoldedText foldForSearch(std::string_view text) {
  SearchFoldedText folded;
  folded.units.reserve(text.size());
  folded.sourceOffsets.reserve(text.size());
  folded.startsCharacter.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t begin = position;
    const char32_t scalar = nextPayloadCharacter(text, position);
    const std::size_t before = folded.units.size();
    appendFolded(folded.units, scalar);
    for (std::size_t i = before; i < folded.units.size(); ++i) {
      folded.sourceOffsets.push_back(begin);
      folded.startsCharacter.push_back(i == before);
    }
  }
  return folded;
}

PayloadSearchQuery::PayloadSearchQuery(std::string_view query) : trimmed_(trimmedOfWhitespaceAndNewlines(query)) {
  folded_ = foldForSearch(trimmed_).units;
}

template <class Visit>
void PayloadSearchQuery::forEachMatch(std::string_view text, Visit visit) const {
  if (folded_.empty() || text.empty()) return;
  const SearchFoldedText haystack = foldForSearch(text);
  const auto& units = haystack.units;
  const std::size_t length = folded_.size();
  const std::boyer_moore_horspool_searcher searcher(folded_.begin(), folded_.end());
  std::size_t from = 0;
  // Every pass either stops or moves `from` forward by at least one unit, so the loop ends.
  while (from + length <= units.size()) {
    const auto found = std::search(units.begin() + static_cast<std::ptrdiff_t>(from), units.end(), searcher);
    if (found == units.end()) return;
    const auto at = static_cast<std::size_t>(found - units.begin());
    const std::size_t end = at + length;
    const bool wholeCharacters = haystack.startsCharacter[at] && (end == units.size() || haystack.startsCharacter[end]);
    if (!wholeCharacters) {
      from = at + 1;
      continue;
    }
    visit(TextRange{haystack.sourceOffsets[at], end == units.size() ? text.size() : haystack.sourceOffsets[end]});
    from = end;
  }
}

std::vector<TextRange> PayloadSearchQuery::matches(std::string_view text) const {
  std::vector<TextRange> ranges;
  forEachMatch(text, [&](const TextRange& range) { ranges.push_back(range); });
  return ranges;
}

std::size_t PayloadSearchQuery::countMatches(std::string_view text) const {
  std::size_t count = 0;
  forEachMatch(text, [&](const TextRange&) { ++count; });
  return count;
}

}  // namespace nimbra
