#pragma once

#include <cstddef>

namespace nimbra::tls {

// One page of memory for secrets that must never reach a disk: locked in RAM so it is never
// swapped out, left out of core dumps, and wiped before it is returned to the system.
class LockedSecretPage {
 public:
  LockedSecretPage();
  ~LockedSecretPage();
  LockedSecretPage(const LockedSecretPage&) = delete;
  LockedSecretPage& operator=(const LockedSecretPage&) = delete;

  // None when no page could be mapped at all.
  unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // False when the system refused to lock the page (a memory-lock limit): it still stays out of
  // core dumps and is wiped, but the kernel may swap it.
  bool isLocked() const { return locked_; }

  void wipe();

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  bool locked_ = false;
};

}  // namespace nimbra::tls
