#pragma once

#include <functional>
#include <memory>

#include <QObject>

#include "platform/MainThreadExecutor.h"

namespace nimbra {

// Runs posted tasks on the Qt main thread, in the order they were posted, through queued calls
// on an object that lives there. Safe to post from any thread; destroy it on the main thread
// (tasks still queued then are dropped).
class QtMainThreadExecutor final : public MainThreadExecutor {
 public:
  QtMainThreadExecutor();
  void post(std::function<void()> task) override;

 private:
  std::unique_ptr<QObject> receiver_;
};

}  // namespace nimbra
