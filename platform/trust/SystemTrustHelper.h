#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ProcessRunner.h"

namespace nimbra::trust {

// The privileged helper that adds the application's root certificate to the system store and
// takes it out again. It runs as root through pkexec, so it trusts nothing it is given: one PEM
// certificate on standard input, checked here, and a fixed file it writes.

inline constexpr std::size_t kSystemTrustInputLimit = 64 * 1024;
inline constexpr std::string_view kSystemTrustCertificateFileName = "nimbra-zorve-root-ca.crt";
inline constexpr std::string_view kSystemTrustInstallArgument = "install";
inline constexpr std::string_view kSystemTrustRemoveArgument = "remove";

// Where `cmake --install` puts the helper; the polkit action allows exactly this program.
std::filesystem::path installedSystemTrustHelperPath();

// The helper's exit statuses, which the application turns into messages.
enum class SystemTrustHelperStatus : int {
  succeeded = 0,
  usage = 2,         // not exactly "install" or "remove"
  refused = 3,       // the input is not exactly one self-signed CA certificate with our subject
  writeFailed = 4,   // the certificate file could not be written or removed
  updateFailed = 5,  // update-ca-certificates failed
};

struct SystemTrustHelperLayout {
  std::filesystem::path localCertificatesFolder;  // /usr/local/share/ca-certificates
  ProcessCommand updateCommand;                   // update-ca-certificates, clean environment

  static SystemTrustHelperLayout standard();
};

struct SystemTrustHelperResult {
  SystemTrustHelperStatus status = SystemTrustHelperStatus::succeeded;
  std::string message;  // English, for the helper's standard error
};

// The certificate re-encoded as PEM when `input` is exactly one PEM certificate block (white space
// around it allowed, nothing else), at most kSystemTrustInputLimit bytes, self-signed with a valid
// signature, a CA by its basic constraints, with exactly the application's root subject. None
// otherwise, with the reason.
std::optional<std::string> acceptedRootCertificatePem(std::string_view input, std::string* reason);

// Checks the input, writes it as the one certificate file (a temporary file renamed over it,
// 0644, refusing a target that is a link or not a regular file) and runs the update command.
SystemTrustHelperResult installSystemRootCertificate(std::string_view input, const SystemTrustHelperLayout& layout);

// Removes the certificate file (never following a link) and runs the update command with
// --fresh, so the links to the file go too.
SystemTrustHelperResult removeSystemRootCertificate(const SystemTrustHelperLayout& layout);

// The whole helper: `arguments` without the program name; input is read only for "install".
SystemTrustHelperResult runSystemTrustHelper(std::span<const std::string_view> arguments, int inputDescriptor,
                                             const SystemTrustHelperLayout& layout);

}  // namespace nimbra::trust
