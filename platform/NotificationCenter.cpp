#include "platform/NotificationCenter.h"

#include <utility>
#include <vector>

namespace nimbra {

NotificationCenter::Registration::Registration(Registration&& other) noexcept
    : center_(std::exchange(other.center_, nullptr)), id_(std::exchange(other.id_, 0)) {}

NotificationCenter::Registration& NotificationCenter::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    center_ = std::exchange(other.center_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

NotificationCenter::Registration::~Registration() { reset(); }

void NotificationCenter::Registration::reset() {
  if (center_) center_->remove(id_);
  center_ = nullptr;
  id_ = 0;
}

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

NotificationCenter::Registration NotificationCenter::addObserver(std::string name, Observer observer) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = nextId_++;
  observers_.emplace(id, Entry{std::move(name), std::make_shared<Observer>(std::move(observer))});
  return Registration(this, id);
}

void NotificationCenter::post(std::string_view name) {
  std::vector<std::shared_ptr<Observer>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : observers_)
      if (entry.name == name) matching.push_back(entry.observer);
  }
  // Called outside the lock so an observer may add or remove observers.
  for (const auto& observer : matching) (*observer)();
}

void NotificationCenter::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  observers_.erase(id);
}

}  // namespace nimbra
