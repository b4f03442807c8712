#include "platform/DescriptorIO.h"

#include <unistd.h>

#include <cerrno>

namespace nimbra {

bool writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool readAtMost(int descriptor, std::size_t limit, std::string& contents) {
  contents.clear();
  char buffer[16384];
  for (;;) {
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count == 0) return true;
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (contents.size() + static_cast<std::size_t>(count) > limit) return false;
    contents.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace nimbra
