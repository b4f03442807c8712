// What a screen reader is told of captured text: the pieces around an offset and the conversion
// between characters and UTF-16 units. The input's first two bytes pick a position, the rest is
// the text as UTF-16 units (lone surrogates included). Every piece lies inside the text, holds or
// borders its position, never splits a character, and offsets convert back and forth.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "ui/kit/accessibility/NimbraCharacterIndex.h"
#include "ui/kit/accessibility/NimbraTextBoundaries.h"

namespace {

using nimbra::NimbraTextBoundaries;

void check(bool holds) {
  if (!holds) std::abort();
}

bool splitsCharacter(const QString& text, int index) {
  return index > 0 && index < text.size() && text[index].isLowSurrogate() && text[index - 1].isHighSurrogate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  QString text;
  for (std::size_t i = 2; i + 1 < size; i += 2) text += QChar(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  const int length = static_cast<int>(text.size());
  int position = length == 0 ? 0 : (data[0] | (data[1] << 8)) % (length + 1);
  if (splitsCharacter(text, position)) --position;

  constexpr QAccessible::TextBoundaryType kTypes[] = {QAccessible::CharBoundary, QAccessible::WordBoundary,
                                                      QAccessible::SentenceBoundary, QAccessible::LineBoundary,
                                                      QAccessible::ParagraphBoundary, QAccessible::NoBoundary};
  for (const QAccessible::TextBoundaryType type : kTypes) {
    const auto at = NimbraTextBoundaries::span(text, position, type, NimbraTextBoundaries::Side::at);
    const auto before = NimbraTextBoundaries::span(text, position, type, NimbraTextBoundaries::Side::before);
    const auto after = NimbraTextBoundaries::span(text, position, type, NimbraTextBoundaries::Side::after);
    for (const auto& span : {at, before, after}) {
      check(0 <= span.start && span.start <= span.end && span.end <= length);
      check(!splitsCharacter(text, span.start) && !splitsCharacter(text, span.end));
    }
    check(at.start <= position && position <= at.end);
    check(at.start < at.end || position == length || length == 0);
    check(before.end <= at.start && after.start >= at.end);
  }

  nimbra::NimbraCharacterIndex index;
  index.use(text);
  check(index.unitsBefore(index.count()) == length);
  const int characters = index.charactersBefore(position);
  check(index.unitsBefore(characters) == position);
  return 0;
}
