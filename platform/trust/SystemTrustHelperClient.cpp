#include "platform/trust/SystemTrustHelperClient.h"

#include <unistd.h>

#include "platform/ProcessRunner.h"
#include "platform/Text.h"
#include "platform/trust/SystemTrustHelper.h"

namespace nimbra::trust {
namespace {

// pkexec's own exit statuses.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

const std::filesystem::path kStoreFolder = "/usr/local/share/ca-certificates";

// Single quotes for a POSIX shell, so a path with blanks or quotes can be pasted as it is.
std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

bool isExecutableFile(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::is_regular_file(file, error) && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace

SystemTrustHelperClientConfiguration SystemTrustHelperClientConfiguration::installed() {
  SystemTrustHelperClientConfiguration configuration;
  configuration.helper = installedSystemTrustHelperPath();
  return configuration;
}

bool SystemTrustHelperClient::isInstalled() const {
  return isExecutableFile(configuration_.pkexec) && isExecutableFile(configuration_.helper);
}

SystemTrustHelperRun SystemTrustHelperClient::install(const std::string& certificatePem) const {
  return run(std::string(kSystemTrustInstallArgument), certificatePem);
}

SystemTrustHelperRun SystemTrustHelperClient::remove() const { return run(std::string(kSystemTrustRemoveArgument), {}); }

SystemTrustHelperRun SystemTrustHelperClient::run(const std::string& command, const std::string& input) const {
  if (!isInstalled()) return {SystemTrustHelperRun::Outcome::notInstalled, {}};
  ProcessCommand process;
  process.program = configuration_.pkexec;
  // pkexec finds the user's session and its polkit agent by itself; it needs nothing of ours.
  process.arguments = {configuration_.helper.string(), command};
  process.environment = {"LC_ALL=C", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  process.standardInput = input;
  process.timeout = configuration_.timeout;
  const ProcessResult result = runProcess(process);
  std::string detail(trimmed(result.standardError));
  if (detail.size() > 500) detail.resize(500);
  if (result.outcome != ProcessResult::Outcome::exited) {
    return {SystemTrustHelperRun::Outcome::failed, "pkexec " + result.describe()};
  }
  switch (result.exitCode) {
    case 0:
      return {SystemTrustHelperRun::Outcome::succeeded, {}};
    case kPkexecDismissed:
      return {SystemTrustHelperRun::Outcome::dismissed, detail};
    case kPkexecNotAuthorized:
      return {SystemTrustHelperRun::Outcome::notAuthorized, detail};
    default:
      return {SystemTrustHelperRun::Outcome::failed, detail.empty() ? result.describe() : detail};
  }
}

std::vector<std::string> SystemTrustHelperClient::equivalentInstallCommands(const std::filesystem::path& certificateFile) {
  const std::string target = (kStoreFolder / kSystemTrustCertificateFileName).string();
  return {"sudo install -m 0644 " + shellQuoted(certificateFile.string()) + " " + target,
          "sudo update-ca-certificates"};
}

std::vector<std::string> SystemTrustHelperClient::equivalentInstallCommandsWithText(const std::string& certificatePem) {
  const std::string target = (kStoreFolder / kSystemTrustCertificateFileName).string();
  std::string text = certificatePem;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // A quoted here-document: the shell expands nothing in it, and PEM has no line "EOF".
  return {"sudo tee " + target + " > /dev/null <<'EOF'", text, "EOF", "sudo chmod 0644 " + target,
          "sudo update-ca-certificates"};
}

std::vector<std::string> SystemTrustHelperClient::equivalentRemovalCommands() {
  const std::string target = (kStoreFolder / kSystemTrustCertificateFileName).string();
  return {"sudo rm -f " + target, "sudo update-ca-certificates --fresh"};
}

}  // namespace nimbra::trust
