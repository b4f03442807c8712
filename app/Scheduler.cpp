#include "app/Scheduler.h"

#include <QTimer>

namespace nimbra {

void QtScheduler::schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> task) {
  if (context) {
    QTimer::singleShot(delay, context, std::move(task));
  } else {
    QTimer::singleShot(delay, std::move(task));
  }
}

void ManualScheduler::schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> task) {
  if (delay.count() < 0) delay = std::chrono::milliseconds(0);
  tasks_.emplace(std::make_pair(now_ + delay, nextSequence_++), Task{QPointer<QObject>(context), context != nullptr, std::move(task)});
}

void ManualScheduler::advance(std::chrono::milliseconds step) {
  const auto target = now_ + step;
  while (!tasks_.empty() && tasks_.begin()->first.first <= target) {
    auto node = tasks_.extract(tasks_.begin());
    if (node.key().first > now_) now_ = node.key().first;
    Task& task = node.mapped();
    if (task.hadContext && task.context.isNull()) continue;
    task.run();
  }
  now_ = target;
}

}  // namespace nimbra
