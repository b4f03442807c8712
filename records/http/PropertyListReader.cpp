#include "records/http/PropertyListReader.h"

#include <plist/plist.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace nimbra {
namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::size_t kTrailerBytes = 32;
// Seconds from 1970-01-01 to 2001-01-01, the epoch of property-list dates.
constexpr double kPropertyListEpochOffset = 978307200.0;

std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | p[i];
  return value;
}

// Walks the object graph of a binary list without building it: every reference in range, no
// container reachable from itself, nesting and expanded size within the limits.
class BinaryListCheck {
 public:
  explicit BinaryListCheck(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool run() {
    if (bytes_.size() < kBinaryMagic.size() + kTrailerBytes + 1) return false;
    const std::uint8_t* trailer = bytes_.data() + bytes_.size() - kTrailerBytes;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    objectCount_ = readBigEndian(trailer + 8, 8);
    const std::uint64_t top = readBigEndian(trailer + 16, 8);
    tableOffset_ = readBigEndian(trailer + 24, 8);
    const std::uint64_t tableLimit = bytes_.size() - kTrailerBytes;
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
    if (objectCount_ == 0 || top >= objectCount_ || tableOffset_ < kBinaryMagic.size() || tableOffset_ > tableLimit)
      return false;
    if (objectCount_ > (tableLimit - tableOffset_) / offsetSize_) return false;
    onPath_.assign(objectCount_, false);
    return walk(top);
  }

 private:
  struct Object {
    std::uint8_t type = 0;
    std::uint64_t count = 0;       // children of a container
    std::uint64_t firstRef = 0;    // offset of its references
    std::uint64_t leafBytes = 0;   // estimated size of a leaf
  };
  struct Frame {
    std::uint64_t index;
    Object object;
    std::uint64_t next = 0;
  };

  std::optional<Object> objectAt(std::uint64_t index) const {
    const std::uint64_t offset = readBigEndian(bytes_.data() + tableOffset_ + index * offsetSize_, offsetSize_);
    if (offset < kBinaryMagic.size() || offset >= tableOffset_) return std::nullopt;
    Object object;
    const std::uint8_t marker = bytes_[offset];
    object.type = marker >> 4;
    std::uint64_t count = marker & 0x0F;
    std::uint64_t position = offset + 1;
    const bool counted = object.type == 0x4 || object.type == 0x5 || object.type == 0x6 || object.type == 0xA ||
                         object.type == 0xC || object.type == 0xD;
    if (counted && count == 0x0F) {
      if (position >= tableOffset_) return std::nullopt;
      const std::uint8_t intMarker = bytes_[position];
      const std::size_t width = std::size_t{1} << (intMarker & 0x0F);
      if ((intMarker >> 4) != 0x1 || width > 8 || position + 1 + width > tableOffset_) return std::nullopt;
      count = readBigEndian(bytes_.data() + position + 1, width);
      position += 1 + width;
    }
    const std::uint64_t room = tableOffset_ - position;
    if (object.type == 0xA || object.type == 0xC || object.type == 0xD) {
      const std::uint64_t refs = object.type == 0xD ? 2 : 1;
      if (count > room / refSize_ / refs) return std::nullopt;
      object.count = count * refs;
      object.firstRef = position;
    } else {
      object.leafBytes = 16 + (counted ? count * (object.type == 0x6 ? 3 : 1) : 0);
    }
    return object;
  }

  bool walk(std::uint64_t top) {
    std::vector<Frame> stack;
    if (!enter(top, stack)) return false;
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next == frame.object.count) {
        onPath_[frame.index] = false;
        stack.pop_back();
        continue;
      }
      const std::uint64_t child =
          readBigEndian(bytes_.data() + frame.object.firstRef + frame.next * refSize_, refSize_);
      ++frame.next;
      if (child >= objectCount_ || onPath_[child]) return false;
      if (!enter(child, stack)) return false;
    }
    return true;
  }

  bool enter(std::uint64_t index, std::vector<Frame>& stack) {
    const auto object = objectAt(index);
    if (!object) return false;
    if (++expandedObjects_ > kPropertyListExpandedObjectLimit) return false;
    expandedBytes_ += object->leafBytes;
    if (expandedBytes_ > kPropertyListExpandedByteLimit) return false;
    if (object->type == 0xA || object->type == 0xC || object->type == 0xD) {
      if (stack.size() >= kPropertyListNestingLimit) return false;
      onPath_[index] = true;
      stack.push_back({index, *object});
    }
    return true;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  std::uint64_t objectCount_ = 0;
  std::uint64_t tableOffset_ = 0;
  std::vector<bool> onPath_;
  std::size_t expandedObjects_ = 0;
  std::uint64_t expandedBytes_ = 0;
};

// The XML reader descends once per nested element; refuse documents nested deeper than the limit
// (plus the <plist> element and a leaf) before it runs.
bool xmlNestingWithinLimit(std::string_view text) {
  std::size_t depth = 0;
  std::size_t position = 0;
  while ((position = text.find('<', position)) != std::string_view::npos) {
    const auto rest = text.substr(position);
    std::string_view terminator = ">";
    if (rest.starts_with("<!--")) terminator = "-->";
    else if (rest.starts_with("<![CDATA[")) terminator = "]]>";
    else if (rest.starts_with("<?")) terminator = "?>";
    const auto end = text.find(terminator, position + 1);
    if (end == std::string_view::npos) return true;  // unterminated: the reader refuses it
    const auto tag = text.substr(position, end - position);
    position = end + terminator.size();
    if (terminator != ">" || tag.starts_with("<!")) continue;
    if (tag.size() > 1 && tag[1] == '/') {
      if (depth > 0) --depth;
    } else if (tag.back() != '/') {
      if (++depth > kPropertyListNestingLimit + 2) return false;
    }
  }
  return true;
}

std::optional<PropertyListValue> convert(plist_t node, std::size_t depth) {
  if (!node || depth > kPropertyListNestingLimit + 1) return std::nullopt;
  PropertyListValue value;
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      value.type = PropertyListValue::Type::dictionary;
      plist_dict_iter iterator = nullptr;
      plist_dict_new_iter(node, &iterator);
      const std::unique_ptr<void, decltype(&free)> iteratorGuard(iterator, &free);
      while (true) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator, &key, &item);
        const std::unique_ptr<char, decltype(&free)> keyGuard(key, &free);
        if (!item) break;
        auto converted = convert(item, depth + 1);
        if (!converted) return std::nullopt;
        value.keys.emplace_back(key ? key : "");
        value.values.push_back(std::move(*converted));
      }
      break;
    }
    case PLIST_ARRAY: {
      value.type = PropertyListValue::Type::array;
      const std::uint32_t size = plist_array_get_size(node);
      for (std::uint32_t i = 0; i < size; ++i) {
        auto converted = convert(plist_array_get_item(node, i), depth + 1);
        if (!converted) return std::nullopt;
        value.elements.push_back(std::move(*converted));
      }
      break;
    }
    case PLIST_DATA: {
      value.type = PropertyListValue::Type::data;
      std::uint64_t length = 0;
      const char* data = plist_get_data_ptr(node, &length);
      if (data) value.data.assign(data, data + length);
      break;
    }
    case PLIST_DATE: {
      value.type = PropertyListValue::Type::date;
      std::int32_t seconds = 0, microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      value.real = kPropertyListEpochOffset + seconds + microseconds / 1e6;
      break;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      value.type = PropertyListValue::Type::string;
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      if (text) value.text.assign(text, length);
      break;
    }
    case PLIST_UINT: {
      value.type = PropertyListValue::Type::integer;
      std::uint64_t number = 0;
      plist_get_uint_val(node, &number);
      // The library keeps integers unsigned; negative values come back in two's complement.
      value.integer = static_cast<std::int64_t>(number);
      break;
    }
    case PLIST_REAL:
      value.type = PropertyListValue::Type::real;
      plist_get_real_val(node, &value.real);
      break;
    case PLIST_BOOLEAN: {
      value.type = PropertyListValue::Type::boolean;
      std::uint8_t flag = 0;
      plist_get_bool_val(node, &flag);
      value.boolean = flag != 0;
      break;
    }
    case PLIST_UID: {
      value.type = PropertyListValue::Type::uid;
      std::uint64_t uid = 0;
      plist_get_uid_val(node, &uid);
      value.integer = static_cast<std::int64_t>(uid);
      break;
    }
    default:
      return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<PropertyListValue> readPropertyList(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with(kBinaryMagic)) {
    if (!BinaryListCheck(bytes).run()) return std::nullopt;
  } else if (!xmlNestingWithinLimit(text)) {
    return std::nullopt;
  }
  plist_t root = nullptr;
  plist_from_memory(text.data(), static_cast<std::uint32_t>(text.size()), &root);
  const std::unique_ptr<void, decltype(&plist_free)> guard(root, &plist_free);
  if (!root) return std::nullopt;
  return convert(root, 0);
}

}  // namespace nimbra
