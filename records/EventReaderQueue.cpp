#include "records/EventReaderQueue.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace nimbra {
namespace {

// Reading the capture file is background work: it yields to the proxy and the window.
constexpr int kBackgroundNiceIncrement = 5;
// Linux limits thread names to 15 characters.
constexpr std::size_t kThreadNameLimit = 15;

}  // namespace

EventReaderQueue::EventReaderQueue(std::string label) : label_(std::move(label)), thread_([this] { run(); }) {}

EventReaderQueue::~EventReaderQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void EventReaderQueue::async(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void EventReaderQueue::run() {
  const auto dot = label_.rfind('.');
  const std::string name = (dot == std::string::npos ? label_ : label_.substr(dot + 1)).substr(0, kThreadNameLimit);
  pthread_setname_np(pthread_self(), name.c_str());
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), getpriority(PRIO_PROCESS, 0) + kBackgroundNiceIncrement);
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace nimbra
