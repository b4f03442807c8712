#include "records/SharedBytes.h"

#include <algorithm>
#include <cstring>

namespace nimbra {
namespace {

constexpr std::size_t kMinimumBlockBytes = 256;
// Doubling keeps the copies per byte constant while the unused room of a block (resident memory
// the payload budget does not count) stays below the bytes it holds.
constexpr std::size_t kGrowthFactor = 2;

}  // namespace

SharedBytes::SharedBytes(std::span<const std::uint8_t> bytes) { append(bytes, bytes.size()); }

SharedBytes::SharedBytes(std::string_view bytes)
    : SharedBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) {}

void SharedBytes::append(std::span<const std::uint8_t> bytes, std::size_t capacityLimit) {
  if (bytes.empty()) return;
  const std::size_t needed = size_ + bytes.size();
  if (storage_ && needed <= storage_->capacity) {
    std::size_t expected = size_;
    // Only the copy that owns the end of the written bytes may extend them in place.
    if (storage_->used.compare_exchange_strong(expected, needed, std::memory_order_acq_rel)) {
      std::memcpy(storage_->bytes.get() + size_, bytes.data(), bytes.size());
      size_ = needed;
      return;
    }
  }
  std::size_t capacity = std::max({needed, kMinimumBlockBytes, storage_ ? storage_->capacity * kGrowthFactor : 0});
  capacity = std::max(needed, std::min(capacity, capacityLimit));
  auto fresh = std::make_shared<Storage>();
  // Left uninitialised: pages that are never written cost no resident memory.
  fresh->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  fresh->capacity = capacity;
  if (size_ > 0) std::memcpy(fresh->bytes.get(), storage_->bytes.get(), size_);
  std::memcpy(fresh->bytes.get() + size_, bytes.data(), bytes.size());
  fresh->used.store(needed, std::memory_order_release);
  storage_ = std::move(fresh);
  size_ = needed;
}

void SharedBytes::clear() {
  storage_.reset();
  size_ = 0;
}

SharedBytes SharedBytes::prefix(std::size_t n) const {
  SharedBytes copy = *this;
  copy.size_ = std::min(n, size_);
  if (copy.size_ == 0) copy.storage_.reset();
  return copy;
}

bool operator==(const SharedBytes& a, const SharedBytes& b) {
  if (a.size_ != b.size_) return false;
  if (a.size_ == 0 || a.storage_ == b.storage_) return true;
  return std::memcmp(a.data(), b.data(), a.size_) == 0;
}

Bytes dataPrefix(std::span<const std::uint8_t> bytes, std::size_t maxLength) {
  const auto count = std::min(maxLength, bytes.size());
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

SharedBytes dataPrefix(const SharedBytes& bytes, std::size_t maxLength) { return bytes.prefix(maxLength); }

}  // namespace nimbra
