#include "tests/support/PrivateTestFolders.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

namespace nimbra::test {

std::string preparePrivateTestFolders() {
  std::string root = (std::filesystem::temp_directory_path() / "nimbra-tests-XXXXXX").string();
  if (::mkdtemp(root.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  return root;
}

void removePrivateTestFolders(const std::string& root) {
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

}  // namespace nimbra::test
