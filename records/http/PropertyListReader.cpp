#include "records/http/PropertyListReader.h"

#include <string_view>

#include "records/http/BinaryPropertyListReader.h"
#include "records/http/XmlPropertyListReader.h"

namespace nimbra {

std::optional<PropertyListValue> readPropertyList(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view kBinaryMagic = "bplist";
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with(kBinaryMagic)) return readBinaryPropertyList(bytes);
  return readXmlPropertyList(bytes);
}

}  // namespace nimbra
