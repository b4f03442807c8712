#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra::testing {

// A D-Bus session bus of the test's own with an unlocked gnome-keyring on it, in private folders,
// so Secret Service tests can store, lock and remove items without touching the user's keyring
// or each other (tests run in parallel). Points this process's DBUS_SESSION_BUS_ADDRESS at it
// and libsecret's next call at that bus, for as long as it lives; then both go back to the bus
// the process had before.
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
  std::optional<ScopedEnvironmentVariable> busVariable_;
};

// libsecret keeps the Secret Service it first reached, and GIO the session bus connection under
// it, for the rest of the process: they would learn that the service went only from a GLib main
// loop, which tests do not run, and part of what holds the connection is let go only from there.
// Drops libsecret's service and runs what the loop had waiting, so the next call reaches the
// Secret Service on the bus DBUS_SESSION_BUS_ADDRESS names then. Called while the old bus is still
// there: GIO ends the process when it sees the bus of its shared connection go away.
void forgetSecretServiceConnection();

// For one scope, the session bus is one that is not there: no Secret Service can be reached.
class UnreachableSecretService {
 public:
  UnreachableSecretService();
  ~UnreachableSecretService();
  UnreachableSecretService(const UnreachableSecretService&) = delete;
  UnreachableSecretService& operator=(const UnreachableSecretService&) = delete;

 private:
  TemporaryFolder folder_;
  ScopedEnvironmentVariable busVariable_;
};

}  // namespace nimbra::testing
