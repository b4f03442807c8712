#pragma once

#include <functional>
#include <utility>

#include "platform/MainThreadExecutor.h"

namespace nimbra {

// Wraps a completion so that, whichever thread calls it, it runs on `executor` (the main thread
// in the application) with the same arguments. An empty completion stays empty. The executor
// must outlive every call.
template <class... Args>
std::function<void(Args...)> deliveredOn(MainThreadExecutor& executor,
                                         std::function<void(Args...)> completion) {
  if (!completion) return {};
  return [&executor, completion = std::move(completion)](Args... args) {
    executor.post([completion, args...] { completion(args...); });
  };
}

}  // namespace nimbra
