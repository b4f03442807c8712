#include <gtest/gtest.h>

#include "tests/support/PrivateTestFolders.h"

int main(int argc, char** argv) {
  const std::string root = nimbra::test::preparePrivateTestFolders();
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  nimbra::test::removePrivateTestFolders(root);
  return result;
}
