#pragma once

#include <deque>
#include <functional>

#include <QObject>
#include <QPointer>

#include "ui/sessions/payload/BackgroundTaskRunner.h"

namespace nimbra::test {

// Holds background work until the test finishes it, in any order, so races between a render and
// a newer request are played out exactly.
class ManualTaskRunner final : public BackgroundTaskRunner {
 public:
  void start(std::function<void()> work, QObject* context, std::function<void()> done) override {
    tasks_.push_back({std::move(work), QPointer<QObject>(context), std::move(done)});
  }

  std::size_t pending() const { return tasks_.size(); }

  // Runs the work of task `index` (in start order) and then its completion.
  void finish(std::size_t index = 0) {
    Task task = std::move(tasks_.at(index));
    tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(index));
    task.work();
    if (task.context) task.done();
  }

  void finishAll() {
    while (!tasks_.empty()) finish();
  }

 private:
  struct Task {
    std::function<void()> work;
    QPointer<QObject> context;
    std::function<void()> done;
  };
  std::deque<Task> tasks_;
};

}  // namespace nimbra::test
