#pragma once

#include <functional>

namespace nimbra {

// Where the engine and the readers deliver results meant for the user interface. The application
// implements it with a queued call onto the Qt main thread; tests use ManualExecutor and pump it.
class MainThreadExecutor {
 public:
  virtual ~MainThreadExecutor() = default;
  // Runs `task` later on the main thread, in the order of the calls. Safe from any thread.
  virtual void post(std::function<void()> task) = 0;
};

}  // namespace nimbra
