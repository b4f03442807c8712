#pragma once

#include <functional>

namespace nimbra {

class NimbraAppModel;
class NimbraApplicationDelegate;
class NimbraMainWindow;
class NimbraRootView;

// What a running application is made of, for the hooks below.
struct NimbraRunningApplication {
  NimbraMainWindow& window;
  NimbraRootView& root;
  NimbraAppModel& model;
  NimbraApplicationDelegate& delegate;
};

struct NimbraLaunchOptions {
  // Runs once launch has finished (window shown, tray item and observers in place). Tests and
  // benchmarks drive the running application from here; the program passes nothing.
  std::function<void(NimbraRunningApplication&)> onLaunched;
  // Runs once, right after the window's first frame was painted.
  std::function<void(NimbraRunningApplication&)> onFirstFrame;
};

// The program: one instance per user (a second start brings the first window forward and
// returns 0), the engine's main-thread executor, the appearance, the updater, the main window
// with the root view, the application delegate and the quit path for signals and logout; runs
// the event loop and returns the exit code. After the loop it lets go of the single-instance
// lock and, when an update asked for it, starts the new program in place of this one.
int runNimbraApplication(int argc, char** argv, NimbraLaunchOptions options = {});

}  // namespace nimbra
