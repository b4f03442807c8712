#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace nimbra::trust {

// Starts the privileged trust helper through pkexec, which asks the user for an administrator's
// password with the desktop's polkit agent.
struct SystemTrustHelperClientConfiguration {
  std::filesystem::path pkexec = "/usr/bin/pkexec";
  std::filesystem::path helper;  // the installed helper; installedSystemTrustHelperPath() in the application
  // The user may take a while to type a password.
  std::chrono::milliseconds timeout{std::chrono::minutes(5)};

  static SystemTrustHelperClientConfiguration installed();
};

struct SystemTrustHelperRun {
  enum class Outcome {
    succeeded,
    notInstalled,   // pkexec or the helper is missing: a development build
    dismissed,      // the user closed the password dialog
    notAuthorized,  // polkit refused, or no agent could ask
    failed,         // the helper ran and failed; `detail` says why
  };
  Outcome outcome = Outcome::failed;
  std::string detail;  // the helper's English error text, or pkexec's
};

class SystemTrustHelperClient {
 public:
  explicit SystemTrustHelperClient(SystemTrustHelperClientConfiguration configuration)
      : configuration_(std::move(configuration)) {}

  bool isInstalled() const;
  // Blocks until the helper and the password dialog are done: call off the main thread.
  SystemTrustHelperRun install(const std::string& certificatePem) const;
  SystemTrustHelperRun remove() const;

  // What an administrator types in a terminal for the same effect, for builds without the helper:
  // the copy of `certificateFile` into the store and its compilation, or the removal.
  static std::vector<std::string> equivalentInstallCommands(const std::filesystem::path& certificateFile);
  // The same with the certificate's PEM text in the commands, for a file whose path others could
  // change (a folder on the way that they may write).
  static std::vector<std::string> equivalentInstallCommandsWithText(const std::string& certificatePem);
  static std::vector<std::string> equivalentRemovalCommands();

 private:
  SystemTrustHelperRun run(const std::string& command, const std::string& input) const;

  SystemTrustHelperClientConfiguration configuration_;
};

}  // namespace nimbra::trust
