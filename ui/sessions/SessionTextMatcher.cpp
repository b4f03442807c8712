#include "ui/sessions/SessionTextMatcher.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Utf8.h"
#include "ui/sessions/payload/PayloadSearchQuery.h"

namespace nimbra {

namespace {

constexpr char32_t kLastBMPScalar = 0xFFFF;
constexpr std::size_t kBlockSize = 256;
constexpr std::size_t kBlockCount = (kLastBMPScalar + 1) / kBlockSize;

// The folded form of one character, as UTF-8. Folding gives at most three scalars of the Basic
// Multilingual Plane, so 15 bytes always hold it.
struct FoldedCharacter {
  std::uint8_t length = 0;
  char bytes[15] = {};
};

std::string utf8Of(std::u32string_view scalars) {
  std::string text;
  for (const char32_t scalar : scalars) appendUTF8(text, scalar);
  return text;
}

FoldedCharacter foldedCharacter(char32_t scalar) {
  std::string source;
  appendUTF8(source, scalar);
  const std::string folded = utf8Of(foldForSearch(source).units);
  FoldedCharacter character;
  character.length = static_cast<std::uint8_t>(std::min(folded.size(), sizeof character.bytes));
  std::memcpy(character.bytes, folded.data(), character.length);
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

// The folded text and, per folded byte, whether a character of the source begins there. Kept per
// thread so a search pass allocates nothing after its first long text.
struct FoldedText {
  std::string bytes;
  std::vector<std::uint8_t> startsCharacter;
};

void fold(std::string_view text, FoldedText& out) {
  out.bytes.clear();
  out.startsCharacter.clear();
  FoldTable& table = FoldTable::shared();
  std::size_t position = 0;
  while (position < text.size()) {
    const auto lead = static_cast<unsigned char>(text[position]);
    if (lead < 0x80) {
      out.bytes.push_back(lowered(static_cast<char>(lead)));
      out.startsCharacter.push_back(1);
      ++position;
      continue;
    }
    const char32_t scalar = nextScalar(text, position);
    if (scalar <= kLastBMPScalar) {
      const FoldedCharacter& folded = table.lookup(scalar);
      out.bytes.append(folded.bytes, folded.length);
      for (std::size_t i = 0; i < folded.length; ++i) out.startsCharacter.push_back(i == 0 ? 1 : 0);
    } else {
      std::string source;
      appendUTF8(source, scalar);
      const std::string folded = utf8Of(foldForSearch(source).units);
      out.bytes += folded;
      for (std::size_t i = 0; i < folded.size(); ++i) out.startsCharacter.push_back(i == 0 ? 1 : 0);
    }
  }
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
  thread_local FoldedText folded;
  if (isASCII(text)) {
    // Every byte is a character of its own and folds to itself lowered.
    if (!foldedIsASCII_ || folded_.size() > text.size()) return false;
    folded.bytes.assign(text);
    for (char& c : folded.bytes) c = lowered(c);
    std::size_t at = 0;
    return containsBytes(folded.bytes, folded_, 0, at);
  }
  fold(text, folded);
  // The folded query begins with a lead byte, so every candidate begins a folded scalar; it
  // counts when it also begins and ends on whole characters of the source.
  const std::string_view bytes = folded.bytes;
  std::size_t from = 0;
  std::size_t at = 0;
  while (containsBytes(bytes, folded_, from, at)) {
    const std::size_t end = at + folded_.size();
    if (folded.startsCharacter[at] != 0 && (end == bytes.size() || folded.startsCharacter[end] != 0)) return true;
    from = at + 1;
  }
  return false;
}

}  // namespace nimbra
