#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

// Points the XDG folders at a private temporary root before anything reads them, so the process
// defaults store and data folder of every test binary are its own.
int main(int argc, char** argv) {
  std::string root = (std::filesystem::temp_directory_path() / "nimbra-tests-XXXXXX").string();
  if (::mkdtemp(root.data()) == nullptr) return 2;
  ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return result;
}
