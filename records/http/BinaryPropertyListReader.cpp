#include "records/http/BinaryPropertyListReader.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string_view>

#include "records/http/HTTPText.h"

// The format: "bplist00", the objects, a table of their offsets, and a 32-byte trailer naming the
// width of an offset and of an object reference, the object count, the top object and where the
// offset table starts. Each object begins with a marker byte: the high nibble is its kind, the low
// nibble its size (or 0xF followed by an integer object holding the size).

namespace nimbra {
namespace {

constexpr std::string_view kMagic = "bplist00";
constexpr std::size_t kTrailerBytes = 32;
// Seconds from 1970-01-01 to 2001-01-01, the epoch of property-list dates.
constexpr double kEpochOffset = 978307200.0;

enum Kind : std::uint8_t {
  kSingleton = 0x0,  // null, false, true, fill
  kInteger = 0x1,
  kReal = 0x2,
  kDate = 0x3,
  kData = 0x4,
  kASCIIString = 0x5,
  kUTF16String = 0x6,
  kUID = 0x8,
  kArray = 0xA,
  kSet = 0xC,
  kDictionary = 0xD,
};
constexpr std::uint8_t kFalse = 0x08;
constexpr std::uint8_t kTrue = 0x09;
constexpr std::uint8_t kExtendedCount = 0x0F;

std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | p[i];
  return value;
}

class BinaryPropertyListReader {
 public:
  explicit BinaryPropertyListReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::optional<PropertyListValue> read() {
    if (bytes_.size() < kMagic.size() + kTrailerBytes + 1) return std::nullopt;
    if (std::memcmp(bytes_.data(), kMagic.data(), kMagic.size()) != 0) return std::nullopt;
    const std::uint8_t* trailer = bytes_.data() + bytes_.size() - kTrailerBytes;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    objectCount_ = readBigEndian(trailer + 8, 8);
    const std::uint64_t top = readBigEndian(trailer + 16, 8);
    tableOffset_ = readBigEndian(trailer + 24, 8);
    const std::uint64_t tableLimit = bytes_.size() - kTrailerBytes;
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return std::nullopt;
    if (objectCount_ == 0 || top >= objectCount_ || tableOffset_ < kMagic.size() || tableOffset_ > tableLimit)
      return std::nullopt;
    if (objectCount_ > (tableLimit - tableOffset_) / offsetSize_) return std::nullopt;
    onPath_.assign(objectCount_, false);
    return readObject(top, 0);
  }

 private:
  // The object data lies between the magic and the offset table; every read stays inside it.
  bool holds(std::uint64_t position, std::uint64_t count) const {
    return position >= kMagic.size() && position <= tableOffset_ && count <= tableOffset_ - position;
  }

  // The size in the marker's low nibble, or the integer object after it; `position` moves past
  // whatever was read.
  std::optional<std::uint64_t> readCount(std::uint8_t marker, std::uint64_t& position) const {
    const std::uint8_t nibble = marker & 0x0F;
    if (nibble != kExtendedCount) return nibble;
    if (!holds(position, 1)) return std::nullopt;
    const std::uint8_t intMarker = bytes_[position];
    if ((intMarker >> 4) != kInteger || (intMarker & 0x0F) > 3) return std::nullopt;
    const std::size_t width = std::size_t{1} << (intMarker & 0x0F);
    if (!holds(position + 1, width)) return std::nullopt;
    const std::uint64_t count = readBigEndian(bytes_.data() + position + 1, width);
    position += 1 + width;
    return count;
  }

  bool account(std::uint64_t leafBytes) {
    if (++expandedObjects_ > kPropertyListExpandedObjectLimit) return false;
    expandedBytes_ += leafBytes;
    return expandedBytes_ <= kPropertyListExpandedByteLimit;
  }

  std::optional<PropertyListValue> readObject(std::uint64_t index, std::size_t depth) {
    if (index >= objectCount_ || onPath_[index]) return std::nullopt;
    std::uint64_t position = readBigEndian(bytes_.data() + tableOffset_ + index * offsetSize_, offsetSize_);
    if (!holds(position, 1)) return std::nullopt;
    const std::uint8_t marker = bytes_[position++];
    const std::uint8_t kind = marker >> 4;
    PropertyListValue value;
    switch (kind) {
      case kSingleton:
        if (marker != kFalse && marker != kTrue) return std::nullopt;
        value.type = PropertyListValue::Type::boolean;
        value.boolean = marker == kTrue;
        return account(16) ? std::optional(std::move(value)) : std::nullopt;
      case kInteger:
        if (!readInteger(marker, position, value)) return std::nullopt;
        return account(16) ? std::optional(std::move(value)) : std::nullopt;
      case kReal:
      case kDate:
        if (!readReal(marker, position, value)) return std::nullopt;
        return account(16) ? std::optional(std::move(value)) : std::nullopt;
      case kUID: {
        const std::size_t width = (marker & 0x0F) + std::size_t{1};
        if (width > 8 || !holds(position, width)) return std::nullopt;
        value.type = PropertyListValue::Type::uid;
        const std::uint64_t uid = readBigEndian(bytes_.data() + position, width);
        value.integer = static_cast<std::int64_t>(uid);
        value.integerIsUnsigned = uid > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return account(16) ? std::optional(std::move(value)) : std::nullopt;
      }
      case kData:
      case kASCIIString:
      case kUTF16String: {
        const auto count = readCount(marker, position);
        if (!count) return std::nullopt;
        const std::uint64_t unitBytes = kind == kUTF16String ? 2 : 1;
        if (*count > (tableOffset_ - std::min(position, tableOffset_)) / unitBytes) return std::nullopt;
        if (!holds(position, *count * unitBytes)) return std::nullopt;
        if (!account(16 + *count * (kind == kUTF16String ? 3 : 1))) return std::nullopt;
        const auto bytes = bytes_.subspan(position, *count * unitBytes);
        if (kind == kData) {
          value.type = PropertyListValue::Type::data;
          value.data.assign(bytes.begin(), bytes.end());
        } else if (!readText(kind, bytes, value)) {
          return std::nullopt;
        }
        return value;
      }
      case kArray:
      case kSet:
      case kDictionary:
        return readContainer(index, marker, position, depth);
      default:
        return std::nullopt;
    }
  }

  // 1, 2 and 4 bytes hold unsigned values, 8 bytes a signed one, and 16 bytes a signed 128-bit
  // value, which writers use for unsigned values above 2^63-1.
  bool readInteger(std::uint8_t marker, std::uint64_t position, PropertyListValue& value) const {
    const std::uint8_t exponent = marker & 0x0F;
    if (exponent > 4) return false;
    const std::size_t width = std::size_t{1} << exponent;
    if (!holds(position, width)) return false;
    value.type = PropertyListValue::Type::integer;
    const std::uint8_t* p = bytes_.data() + position;
    if (width < 8) {
      value.integer = static_cast<std::int64_t>(readBigEndian(p, width));
      return true;
    }
    if (width == 8) {
      value.integer = static_cast<std::int64_t>(readBigEndian(p, 8));
      return true;
    }
    const std::uint64_t high = readBigEndian(p, 8);
    const std::uint64_t low = readBigEndian(p + 8, 8);
    const bool negative = (low >> 63) != 0;
    if (high == 0) {
      value.integer = static_cast<std::int64_t>(low);
      value.integerIsUnsigned = negative;
      return true;
    }
    // A negative value that fits 64 bits; anything else lies outside what a list can mean here.
    if (high != std::numeric_limits<std::uint64_t>::max() || !negative) return false;
    value.integer = static_cast<std::int64_t>(low);
    return true;
  }

  bool readReal(std::uint8_t marker, std::uint64_t position, PropertyListValue& value) const {
    const std::uint8_t exponent = marker & 0x0F;
    const bool date = (marker >> 4) == kDate;
    if (exponent != 3 && (date || exponent != 2)) return false;
    const std::size_t width = std::size_t{1} << exponent;
    if (!holds(position, width)) return false;
    const std::uint64_t bits = readBigEndian(bytes_.data() + position, width);
    const double number = width == 4 ? static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)))
                                     : std::bit_cast<double>(bits);
    if (date) {
      value.type = PropertyListValue::Type::date;
      value.real = kEpochOffset + number;
    } else {
      value.type = PropertyListValue::Type::real;
      value.real = number;
    }
    return true;
  }

  static bool readText(std::uint8_t kind, std::span<const std::uint8_t> bytes, PropertyListValue& value) {
    value.type = PropertyListValue::Type::string;
    if (kind == kASCIIString) {
      for (const auto byte : bytes) {
        if (byte >= 0x80) return false;
      }
      value.text.assign(bytes.begin(), bytes.end());
      return true;
    }
    value.text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      char32_t unit = static_cast<char32_t>(readBigEndian(bytes.data() + i, 2));
      if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (i + 2 >= bytes.size()) return false;
        const auto trail = static_cast<char32_t>(readBigEndian(bytes.data() + i + 2, 2));
        if (trail < 0xDC00 || trail > 0xDFFF) return false;
        unit = 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00);
        i += 2;
      }
      appendUTF8(value.text, unit);
    }
    return true;
  }

  std::optional<PropertyListValue> readContainer(std::uint64_t index, std::uint8_t marker, std::uint64_t position,
                                                 std::size_t depth) {
    if (depth >= kPropertyListNestingLimit) return std::nullopt;
    const auto count = readCount(marker, position);
    if (!count) return std::nullopt;
    const bool dictionary = (marker >> 4) == kDictionary;
    const std::uint64_t references = dictionary ? 2 : 1;
    if (*count > (tableOffset_ - std::min(position, tableOffset_)) / refSize_ / references) return std::nullopt;
    if (!holds(position, *count * references * refSize_)) return std::nullopt;
    if (!account(16)) return std::nullopt;
    const auto reference = [&](std::uint64_t i) { return readBigEndian(bytes_.data() + position + i * refSize_, refSize_); };

    PropertyListValue value;
    onPath_[index] = true;
    if (dictionary) {
      value.type = PropertyListValue::Type::dictionary;
      for (std::uint64_t i = 0; i < *count; ++i) {
        auto key = readObject(reference(i), depth + 1);
        if (!key || key->type != PropertyListValue::Type::string) return std::nullopt;
        auto item = readObject(reference(*count + i), depth + 1);
        if (!item) return std::nullopt;
        value.keys.push_back(std::move(key->text));
        value.values.push_back(std::move(*item));
      }
    } else {
      value.type = PropertyListValue::Type::array;
      for (std::uint64_t i = 0; i < *count; ++i) {
        auto element = readObject(reference(i), depth + 1);
        if (!element) return std::nullopt;
        value.elements.push_back(std::move(*element));
      }
    }
    onPath_[index] = false;
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  std::uint64_t objectCount_ = 0;
  std::uint64_t tableOffset_ = 0;
  // Containers being read right now: a reference to one of them is a cycle.
  std::vector<bool> onPath_;
  std::size_t expandedObjects_ = 0;
  std::uint64_t expandedBytes_ = 0;
};

}  // namespace

std::optional<PropertyListValue> readBinaryPropertyList(std::span<const std::uint8_t> bytes) {
  return BinaryPropertyListReader(bytes).read();
}

}  // namespace nimbra
