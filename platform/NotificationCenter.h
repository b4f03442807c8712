#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace nimbra {

// Named notifications without sender or payload, delivered synchronously on the posting thread;
// observers that need the main thread hop there themselves.
class NotificationCenter {
 public:
  using Observer = std::function<void()>;

  // Removes its observer when destroyed.
  class Registration {
   public:
    Registration() = default;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    ~Registration();
    void reset();

   private:
    friend class NotificationCenter;
    Registration(NotificationCenter* center, std::uint64_t id) : center_(center), id_(id) {}
    NotificationCenter* center_ = nullptr;
    std::uint64_t id_ = 0;
  };

  static NotificationCenter& defaultCenter();

  [[nodiscard]] Registration addObserver(std::string name, Observer observer);
  void post(std::string_view name);

 private:
  void remove(std::uint64_t id);

  struct Entry {
    std::string name;
    std::shared_ptr<Observer> observer;
  };
  std::mutex mutex_;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Entry> observers_;
};

}  // namespace nimbra
