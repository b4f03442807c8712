#include "tests/support/PrivateSecretService.h"

#include <libsecret/secret.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

namespace nimbra::testing {
namespace {

constexpr const char* kKeyringPassword = "nimbra-private-test-keyring";

bool hasProgram(const char* name) {
  for (const char* folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    if (::access((std::string(folder) + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Runs a fixed command line (no outside input reaches it) and returns what it printed.
bool runCapturing(const std::string& command, std::string& output) {
  FILE* pipe = ::popen(command.c_str(), "re");
  if (!pipe) return false;
  char buffer[512];
  std::size_t n;
  while ((n = ::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  return ::pclose(pipe) == 0;
}

}  // namespace

std::unique_ptr<PrivateSecretService> PrivateSecretService::start(std::string* reason) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<PrivateSecretService> {
    if (reason) *reason = why;
    return nullptr;
  };
  if (!hasProgram("dbus-daemon") || !hasProgram("gnome-keyring-daemon"))
    return fail("dbus-daemon or gnome-keyring-daemon is not installed (packages dbus, gnome-keyring)");
  std::unique_ptr<PrivateSecretService> service(new PrivateSecretService());
  std::string output;
  if (!runCapturing("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", output))
    return fail("dbus-daemon could not start a session bus");
  std::istringstream lines(output);
  std::string pid;
  std::getline(lines, service->busAddress_);
  std::getline(lines, pid);
  service->busPid_ = static_cast<pid_t>(std::atoi(pid.c_str()));
  if (service->busAddress_.empty() || service->busPid_ <= 0) return fail("dbus-daemon printed no address");

  const auto run = service->folder_ / "run";
  const auto data = service->folder_ / "data";
  std::filesystem::create_directories(run);
  std::filesystem::create_directories(data);
  ::chmod(run.c_str(), 0700);
  // The daemon forks into the background; it ends by itself when its bus goes away.
  const std::string command = "printf '%s' '" + std::string(kKeyringPassword) + "' | env DBUS_SESSION_BUS_ADDRESS='" +
                              service->busAddress_ + "' XDG_RUNTIME_DIR='" + run.string() + "' XDG_DATA_HOME='" +
                              data.string() + "' gnome-keyring-daemon --unlock --components=secrets 2>/dev/null";
  output.clear();
  if (!runCapturing(command, output)) return fail("gnome-keyring-daemon did not start");
  service->busVariable_.emplace("DBUS_SESSION_BUS_ADDRESS", service->busAddress_);
  forgetSecretServiceConnection();
  return service;
}

PrivateSecretService::~PrivateSecretService() {
  forgetSecretServiceConnection();
  if (busPid_ > 0) ::kill(busPid_, SIGTERM);
  busVariable_.reset();
}

void forgetSecretServiceConnection() {
  secret_service_disconnect();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

UnreachableSecretService::UnreachableSecretService()
    : busVariable_("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder_ / "no-bus-here").string()) {
  forgetSecretServiceConnection();
}

UnreachableSecretService::~UnreachableSecretService() { forgetSecretServiceConnection(); }

}  // namespace nimbra::testing
