// Property lists, binary and XML, straight into the reader and the parsed view: any bytes must
// give a value or "not a property list", never a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <span>

#include "records/http/PropertyListText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)nimbra::propertyListText(std::span<const std::uint8_t>(data, size), true);
  return 0;
}
