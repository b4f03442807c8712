#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace nimbra {

// A serial queue with one thread of its own, run at a lowered (background) priority: tasks run
// one after another in the order they were queued. Destroying the queue runs the tasks already
// queued and then joins the thread; it must not be destroyed from one of its own tasks.
class EventReaderQueue {
 public:
  explicit EventReaderQueue(std::string label);
  ~EventReaderQueue();
  EventReaderQueue(const EventReaderQueue&) = delete;
  EventReaderQueue& operator=(const EventReaderQueue&) = delete;

  void async(std::function<void()> task);
  // True when called from a task of this queue.
  bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
  const std::string& label() const { return label_; }

 private:
  void run();

  std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace nimbra
