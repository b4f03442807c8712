#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "tests/support/TemporaryFolder.h"

namespace nimbra::testing {

// A D-Bus session bus of the test's own with an unlocked gnome-keyring on it, in private folders,
// so Secret Service tests can store, lock and remove items without touching the user's keyring
// or each other (tests run in parallel). Points this process's DBUS_SESSION_BUS_ADDRESS at it;
// start it before the first Secret Service call of the process.
class PrivateSecretService {
 public:
  // None, with the reason, when dbus-daemon or gnome-keyring-daemon is missing or fails to start.
  static std::unique_ptr<PrivateSecretService> start(std::string* reason);
  ~PrivateSecretService();
  PrivateSecretService(const PrivateSecretService&) = delete;
  PrivateSecretService& operator=(const PrivateSecretService&) = delete;

  const std::string& busAddress() const { return busAddress_; }

 private:
  PrivateSecretService() = default;
  TemporaryFolder folder_;
  std::string busAddress_;
  pid_t busPid_ = -1;
};

}  // namespace nimbra::testing
