#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace nimbra {

using Bytes = std::vector<std::uint8_t>;

// An append-only byte buffer whose copies are cheap: copies share one storage block and each
// copy sees only the bytes it had when it was made. Appending never changes a byte that any
// copy can see (it either writes past every copy's end or moves to a new block), so a copy may
// be read on another thread while the original keeps growing.
class SharedBytes {
 public:
  SharedBytes() = default;
  explicit SharedBytes(std::span<const std::uint8_t> bytes);
  explicit SharedBytes(std::string_view bytes);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* data() const { return storage_ ? storage_->bytes.get() : nullptr; }
  std::span<const std::uint8_t> span() const { return {data(), size_}; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data()), size_}; }
  Bytes toBytes() const { return Bytes(span().begin(), span().end()); }

  // Appends `bytes`; when a new block is needed its capacity grows geometrically but never past
  // `capacityLimit` (unless the bytes themselves need more), so capped streams waste no room.
  void append(std::span<const std::uint8_t> bytes,
              std::size_t capacityLimit = std::numeric_limits<std::size_t>::max());
  void clear();

  // The first min(n, size) bytes, sharing this buffer's storage.
  SharedBytes prefix(std::size_t n) const;

  friend bool operator==(const SharedBytes& a, const SharedBytes& b);

 private:
  struct Storage {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
    // End of the bytes written so far; the copy whose size equals it may append in place.
    std::atomic<std::size_t> used{0};
  };

  std::shared_ptr<Storage> storage_;
  std::size_t size_ = 0;
};

// The first min(maxLength, size) bytes of `bytes` as a new buffer.
Bytes dataPrefix(std::span<const std::uint8_t> bytes, std::size_t maxLength);
SharedBytes dataPrefix(const SharedBytes& bytes, std::size_t maxLength);

}  // namespace nimbra
