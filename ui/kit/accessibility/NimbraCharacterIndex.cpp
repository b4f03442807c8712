#include "ui/kit/accessibility/NimbraCharacterIndex.h"

#include <algorithm>

namespace nimbra {
namespace {

bool startsPair(const char16_t* units, qsizetype size, qsizetype position) {
  return position + 1 < size && QChar::isHighSurrogate(units[position]) && QChar::isLowSurrogate(units[position + 1]);
}

}  // namespace

void NimbraCharacterIndex::use(const QString& text) {
  if (indexed_ && text.constData() == text_.constData() && text.size() == text_.size()) return;
  text_ = text;
  indexed_ = true;
  marks_.clear();
  const char16_t* units = QStringView(text_).utf16();
  const qsizetype size = text_.size();
  int characters = 0;
  for (qsizetype position = 0; position < size; ++characters) {
    if (characters % kStride == 0) marks_.push_back(static_cast<int>(position));
    position += startsPair(units, size, position) ? 2 : 1;
  }
  count_ = characters;
}

int NimbraCharacterIndex::unitsBefore(int characters) const {
  characters = std::clamp(characters, 0, count_);
  if (characters == count_) return static_cast<int>(text_.size());
  const std::size_t mark = static_cast<std::size_t>(characters / kStride);
  const char16_t* units = QStringView(text_).utf16();
  qsizetype position = marks_[mark];
  for (int i = static_cast<int>(mark) * kStride; i < characters; ++i)
    position += startsPair(units, text_.size(), position) ? 2 : 1;
  return static_cast<int>(position);
}

int NimbraCharacterIndex::charactersBefore(int units) const {
  const qsizetype size = text_.size();
  units = std::clamp(units, 0, static_cast<int>(size));
  const char16_t* data = QStringView(text_).utf16();
  // Inside a pair: the pair's start.
  if (units > 0 && units < size && QChar::isLowSurrogate(data[units]) && QChar::isHighSurrogate(data[units - 1])) --units;
  const auto after = std::upper_bound(marks_.begin(), marks_.end(), units);
  if (after == marks_.begin()) return 0;
  const std::size_t mark = static_cast<std::size_t>(after - marks_.begin() - 1);
  int characters = static_cast<int>(mark) * kStride;
  for (qsizetype position = marks_[mark]; position < units; ++characters)
    position += startsPair(data, size, position) ? 2 : 1;
  return characters;
}

}  // namespace nimbra
