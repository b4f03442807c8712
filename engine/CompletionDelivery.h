#pragma once

#include <utility>

#include "platform/MainThreadExecutor.h"

namespace nimbra {

// Wraps a completion so that, whichever thread calls it, it runs on `executor` (the main thread
// in the application) with copies of the same arguments:
//   server.start(configuration, folder, deliveredOn(mainThread, [](std::optional<ProxyError> e) {...}));
// The executor must outlive every call.
template <class Completion>
auto deliveredOn(MainThreadExecutor& executor, Completion completion) {
  return [&executor, completion = std::move(completion)](auto... args) {
    executor.post([completion, args...]() mutable { completion(std::move(args)...); });
  };
}

}  // namespace nimbra
