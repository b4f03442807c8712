// profiles.ini is a file in the user's home that other programs write: any bytes must give only
// folders inside the Firefox folder or absolute ones, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/trust/FirefoxProfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path base("/home/user/.mozilla/firefox");
  const auto folders = nimbra::trust::firefoxProfileFolders(text, base);
  if (folders.size() > nimbra::trust::kFirefoxProfileLimit) std::abort();
  for (const auto& folder : folders) {
    if (!folder.is_absolute()) std::abort();
    // A profile named relative to the base folder stays below it.
    if (folder.native().starts_with(base.native() + "/")) {
      const auto relative = folder.lexically_normal().lexically_relative(base);
      if (relative.empty() || *relative.begin() == "..") std::abort();
    }
  }
  return 0;
}
