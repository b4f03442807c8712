#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "tests/support/PrivateTestFolders.h"

// Tests of the model and the window run inside a QApplication on the offscreen platform, so
// widgets, timers, queued calls and the clipboard work without a display.
int main(int argc, char** argv) {
  const std::string root = nimbra::test::preparePrivateTestFolders();
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Animations and palettes must not depend on the desktop the tests happen to run on.
  ::setenv("NIMBRA_IGNORE_DESKTOP_SETTINGS", "1", 0);
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  nimbra::test::removePrivateTestFolders(root);
  return result;
}
