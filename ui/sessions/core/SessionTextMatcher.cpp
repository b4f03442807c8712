#include "ui/sessions/core/SessionTextMatcher.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Utf8.h"
#include "ui/sessions/payload/core/PayloadSearchQuery.h"

namespace nimbra {

namespace {

constexpr char32_t kLastBMPScalar = 0xFFFF;
constexpr std::size_t kBlockSize = 256;
constexpr std::size_t kBlockCount = (kLastBMPScalar + 1) / kBlockSize;

// The folded form of one character, as UTF-8. Folding gives at most three scalars of the Basic
// Multilingual Plane, so 15 bytes always hold it.
struct FoldedCharacter {
  std::uint8_t length = 0;
  // Bit i set: a scalar other than the first begins at byte i (a character folding to several).
  std::uint16_t innerScalarStarts = 0;
  char bytes[15] = {};
};

std::string utf8Of(std::u32string_view scalars) {
  std::string text;
  for (const char32_t scalar : scalars) appendUTF8(text, scalar);
  return text;
}

std::uint16_t innerScalarStartsOf(std::string_view folded) {
  std::uint16_t starts = 0;
  for (std::size_t i = 1; i < folded.size() && i < 16; ++i) {
    if ((static_cast<unsigned char>(folded[i]) & 0xC0) != 0x80) starts |= static_cast<std::uint16_t>(1u << i);
  }
  return starts;
}

FoldedCharacter foldedCharacter(char32_t scalar) {
  std::string source;
  appendUTF8(source, scalar);
  const std::string folded = utf8Of(foldForSearch(source).units);
  FoldedCharacter character;
  character.length = static_cast<std::uint8_t>(std::min(folded.size(), sizeof character.bytes));
  std::memcpy(character.bytes, folded.data(), character.length);
  character.innerScalarStarts = innerScalarStartsOf(std::string_view(folded).substr(0, character.length));
  return character;
}

// The folded characters of the Basic Multilingual Plane, computed a block of 256 at a time the
// first time a text needs one, and kept for the life of the process (1 MiB when every block is
// in use). Folding asks the normalizer and the case folder per character, which would cost more
// than the search itself.
class FoldTable {
 public:
  static FoldTable& shared() {
    static FoldTable table;
    return table;
  }

  const FoldedCharacter& lookup(char32_t scalar) {
    const std::size_t index = scalar / kBlockSize;
    const Block* block = blocks_[index].load(std::memory_order_acquire);
    if (block == nullptr) block = build(index);
    return (*block)[scalar % kBlockSize];
  }

 private:
  using Block = std::array<FoldedCharacter, kBlockSize>;

  const Block* build(std::size_t index) {
    const std::lock_guard lock(mutex_);
    if (const Block* existing = blocks_[index].load(std::memory_order_acquire)) return existing;
    auto block = std::make_unique<Block>();
    for (std::size_t i = 0; i < kBlockSize; ++i) {
      const auto scalar = static_cast<char32_t>(index * kBlockSize + i);
      // Surrogates never come out of UTF-8 decoding; they stand for the replacement character.
      const bool surrogate = scalar >= 0xD800 && scalar <= 0xDFFF;
      (*block)[i] = foldedCharacter(surrogate ? char32_t{0xFFFD} : scalar);
    }
    const Block* built = block.get();
    owned_.push_back(std::move(block));
    blocks_[index].store(built, std::memory_order_release);
    return built;
  }

  std::array<std::atomic<const Block*>, kBlockCount> blocks_{};
  std::mutex mutex_;
  std::vector<std::unique_ptr<Block>> owned_;
};

bool isASCII(std::string_view text) {
  const char* data = text.data();
  std::size_t i = 0;
  for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    if ((word & 0x8080808080808080ull) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
  }
  return true;
}

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The folded text. A folded byte begins a character of the source unless it is a UTF-8
// continuation byte or one of the few scalars after the first of a character that folds to
// several; those are listed. Kept per thread so a search pass allocates nothing after its first
// long text.
struct FoldedText {
  std::string buffer;  // its first `size` bytes are the folded text
  std::size_t size = 0;
  std::vector<std::size_t> innerScalarStarts;  // ascending

  void clear() {
    size = 0;
    innerScalarStarts.clear();
  }
  std::string_view text() const { return {buffer.data(), size}; }
  bool startsCharacter(std::size_t position) const {
    if (position >= size) return true;
    if ((static_cast<unsigned char>(buffer[position]) & 0xC0) == 0x80) return false;
    return !std::binary_search(innerScalarStarts.begin(), innerScalarStarts.end(), position);
  }
  // Room for `more` bytes after the text, plus the slack a whole FoldedCharacter copy needs.
  char* reserve(std::size_t more) {
    const std::size_t needed = size + more + sizeof(FoldedCharacter::bytes);
    if (buffer.size() < needed) buffer.resize(std::max(needed, buffer.size() * 2));
    return buffer.data() + size;
  }
};

// The folded form of one character needs at most 15 bytes, and every character other than
// ASCII takes at least two bytes of the source.
constexpr std::size_t kMostFoldedBytesPerSourceByte = 8;
constexpr std::uint64_t kEachByte = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Appends the folded form of `text` (whole characters) to `out`.
void appendFolded(std::string_view text, FoldedText& out) {
  FoldTable& table = FoldTable::shared();
  char* begin = out.reserve(text.size() * kMostFoldedBytesPerSourceByte);
  char* write = begin;
  const auto* source = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t length = text.size();
  std::size_t position = 0;
  while (position < length) {
    const unsigned char lead = source[position];
    if (lead < 0x80) {
      // Eight ASCII bytes at a time where they come in a run: each of A to Z gains 0x20.
      while (position + sizeof(std::uint64_t) <= length) {
        std::uint64_t word;
        std::memcpy(&word, source + position, sizeof word);
        if ((word & kHighBits) != 0) break;
        const std::uint64_t atLeastA = word + kEachByte * (0x80 - 'A');
        const std::uint64_t beyondZ = word + kEachByte * (0x80 - 'Z' - 1);
        word |= ((atLeastA & ~beyondZ) & kHighBits) >> 2;
        std::memcpy(write, &word, sizeof word);
        write += sizeof word;
        position += sizeof word;
      }
      if (position < length && source[position] < 0x80) {
        *write++ = lowered(static_cast<char>(source[position]));
        ++position;
      }
      continue;
    }
    char32_t scalar;
    if ((lead & 0xE0) == 0xC0 && lead >= 0xC2 && position + 1 < length && (source[position + 1] & 0xC0) == 0x80) {
      scalar = static_cast<char32_t>(((lead & 0x1F) << 6) | (source[position + 1] & 0x3F));
      position += 2;
    } else {
      scalar = nextScalar(text, position);
    }
    const std::size_t at = static_cast<std::size_t>(write - out.buffer.data());
    if (scalar <= kLastBMPScalar) {
      const FoldedCharacter& folded = table.lookup(scalar);
      std::memcpy(write, folded.bytes, sizeof folded.bytes);
      write += folded.length;
      for (std::uint16_t bits = folded.innerScalarStarts; bits != 0; bits &= static_cast<std::uint16_t>(bits - 1)) {
        out.innerScalarStarts.push_back(at + static_cast<std::size_t>(__builtin_ctz(bits)));
      }
    } else {
      std::string character;
      appendUTF8(character, scalar);
      const std::string folded = utf8Of(foldForSearch(character).units);
      // Make room when a rare character folds to more than its share.
      out.size = at;
      write = out.reserve(folded.size() + (length - position) * kMostFoldedBytesPerSourceByte);
      std::memcpy(write, folded.data(), folded.size());
      for (std::size_t i = 1; i < folded.size(); ++i) {
        if ((static_cast<unsigned char>(folded[i]) & 0xC0) != 0x80) out.innerScalarStarts.push_back(at + i);
      }
      write += folded.size();
    }
  }
  out.size = static_cast<std::size_t>(write - out.buffer.data());
}

// Where the piece of `text` from `position` on, at most about `length` bytes, ends on a whole
// character (a lead byte, or the end of the text).
std::size_t pieceEnd(std::string_view text, std::size_t position, std::size_t length) {
  std::size_t end = std::min(text.size(), position + length);
  while (end < text.size() && end > position && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  // A run of continuation bytes longer than any character: cut anywhere, they read as U+FFFD.
  return end == position ? std::min(text.size(), position + length) : end;
}

bool containsBytes(std::string_view haystack, std::string_view needle, std::size_t from, std::size_t& at) {
  if (from > haystack.size()) return false;
  const void* found = ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
  if (found == nullptr) return false;
  at = static_cast<std::size_t>(static_cast<const char*>(found) - haystack.data());
  return true;
}

}  // namespace

SessionTextMatcher::SessionTextMatcher(std::string_view query) : query_(trimmedOfWhitespaceAndNewlines(query)) {
  folded_ = utf8Of(foldForSearch(query_).units);
  foldedIsASCII_ = isASCII(folded_);
}

bool SessionTextMatcher::matches(std::string_view text) const {
  if (folded_.empty() || text.empty()) return false;
  if (!foldedIsASCII_ && isASCII(text)) return false;
  // The text is folded a piece at a time and searched as it grows, so a match near the start
  // ends the work early; each search starts far enough back to see a match across pieces.
  constexpr std::size_t kPieceBytes = 8192;
  thread_local FoldedText folded;
  folded.clear();
  std::size_t position = 0;
  std::size_t searchedUpTo = 0;
  while (position < text.size()) {
    const std::size_t end = pieceEnd(text, position, kPieceBytes);
    appendFolded(text.substr(position, end - position), folded);
    position = end;
    // The folded query begins with a lead byte, so every candidate begins a folded scalar; it
    // counts when it also begins and ends on whole characters of the source.
    const std::string_view bytes = folded.text();
    std::size_t from = searchedUpTo >= folded_.size() ? searchedUpTo - folded_.size() + 1 : 0;
    std::size_t at = 0;
    while (containsBytes(bytes, folded_, from, at)) {
      const std::size_t matchEnd = at + folded_.size();
      if (folded.startsCharacter(at) && folded.startsCharacter(matchEnd)) {
        return true;
      }
      from = at + 1;
    }
    searchedUpTo = bytes.size();
  }
  return false;
}

}  // namespace nimbra
