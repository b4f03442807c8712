// The settings file is the user's, edited by hand: whatever bytes it holds, starting on it,
// changing a setting and quitting never crashes, and never loses those bytes: they are the file
// still, or a copy kept beside it, or the file was wholly one settings object and the new one
// holds it.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "platform/UserDefaults.h"

namespace {

std::string bytesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Removed when the run ends, so runs leave no folders behind in the temporary directory.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nimbra-fuzz-settings-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const std::filesystem::path& folder() {
  static const TemporaryFolder made;
  return made.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto file = folder() / "defaults.json";
  std::filesystem::remove_all(folder());
  std::filesystem::create_directories(folder());
  std::ofstream(file, std::ios::binary) << bytes;

  using Problem = nimbra::UserDefaults::UnreadableFile::Problem;
  std::optional<nimbra::UserDefaults::UnreadableFile> unreadable;
  {
    nimbra::UserDefaults defaults(file);
    unreadable = defaults.unreadableFile();
    // Read as settings, or kept beside: either way the file may be written.
    if (!defaults.set("Nimbra.added", true)) std::abort();
  }
  if (!nimbra::UserDefaults(file).boolValue("Nimbra.added")) std::abort();
  if (!unreadable) {
    // Read as settings: then the bytes were one object and nothing else but white space, so no
    // part of them was passed over and dropped by the write.
    const auto lastWritten = bytes.find_last_not_of(" \t\r\n");
    if (lastWritten != std::string::npos && bytes[lastWritten] != '}') std::abort();
    if (bytes.find('\0') != std::string::npos) std::abort();
    return 0;
  }
  // The bytes could be read (they were just written), so they were kept, and where the fault is is
  // known.
  if (unreadable->problem == Problem::cannotOpen) std::abort();
  if (unreadable->problem != Problem::notAnObject && unreadable->line == 0) std::abort();
  if (!unreadable->keptCopy || bytesOf(*unreadable->keptCopy) != bytes) std::abort();
  return 0;
}
