#include "platform/trust/NssCertificateDatabase.h"

#include <algorithm>

#include "platform/ApplicationDataFolder.h"
#include "platform/Text.h"
#include "platform/trust/CertificateBytes.h"
#include "platform/trust/CertutilOutput.h"
#include "platform/trust/RootCertificateIdentity.h"

namespace nimbra::trust {
namespace {

// A removal loop never runs longer than this, whatever the database answers.
constexpr int kMostRemovalsPerNickname = 16;

std::string failureText(const ProcessResult& result) {
  std::string detail(trimmed(result.standardError));
  if (const std::size_t end = detail.find('\n'); end != std::string::npos) detail.resize(end);
  if (detail.size() > 300) detail.resize(300);
  return detail.empty() ? "certutil: " + result.describe() : detail;
}

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

ProcessResult NssCertificateDatabase::run(std::vector<std::string> arguments, std::string input) const {
  ProcessCommand command;
  command.program = tool_.program;
  command.arguments = std::move(arguments);
  command.standardInput = std::move(input);
  command.timeout = tool_.timeout;
  return runProcess(command);
}

// Every importer names a root after its subject (NSS, Chromium and Firefox use the common name,
// or the organization), and our own imports carry the common name too, so a nickname without
// "Nimbra" cannot hold our certificate. Printing only these keeps a check to a few runs even in
// a Firefox profile that has cached hundreds of intermediates.
std::optional<std::vector<std::string>> NssCertificateDatabase::candidateNicknames(std::string* error) const {
  const ProcessResult listing = run({"-L", "-d", databaseArgument()});
  if (!listing.succeeded()) {
    setError(error, failureText(listing));
    return std::nullopt;
  }
  std::vector<std::string> candidates;
  for (auto& nickname : nssNicknamesFromListing(listing.standardOutput)) {
    if (asciiCaseInsensitiveContains(nickname, "nimbra")) candidates.push_back(std::move(nickname));
  }
  return candidates;
}

std::optional<StoreTrust> NssCertificateDatabase::trustOf(std::span<const std::uint8_t> der, std::string* error) const {
  const std::string fingerprint = sha256Hex(der);
  auto candidates = candidateNicknames(error);
  if (!candidates) return std::nullopt;
  StoreTrust trust = StoreTrust::absent;
  for (const auto& nickname : *candidates) {
    const ProcessResult printout = run({"-L", "-d", databaseArgument(), "-n", nickname});
    if (!printout.succeeded()) continue;  // gone since the listing, or unprintable: not ours
    for (const auto& record : nssCertificatesFromPrintout(printout.standardOutput)) {
      if (record.sha256Fingerprint != fingerprint) continue;
      const bool trustedRoot = record.trustedCA && !record.distrusted;
      trust = strongerTrust(trust, trustedRoot ? StoreTrust::trusted : StoreTrust::installed);
    }
  }
  return trust;
}

bool NssCertificateDatabase::create(std::string* error, std::optional<PathRefusal>* refusal) const {
  PathRefusal refused;
  if (!ensurePrivateFolder(folder_, nullptr, &refused)) {
    // Told by the refusal, in the window's words.
    setError(error, "cannot use " + folder_.string());
    if (refusal) *refusal = refused;
    return false;
  }
  const ProcessResult created = run({"-N", "-d", databaseArgument(), "--empty-password"});
  if (!created.succeeded()) {
    setError(error, failureText(created));
    return false;
  }
  return true;
}

bool NssCertificateDatabase::removeRootCertificates(std::string* error, int* removed) const {
  if (removed) *removed = 0;
  auto candidates = candidateNicknames(error);
  if (!candidates) return false;
  for (const auto& nickname : *candidates) {
    const ProcessResult printout = run({"-L", "-d", databaseArgument(), "-n", nickname});
    if (!printout.succeeded()) continue;
    const auto records = nssCertificatesFromPrintout(printout.standardOutput);
    // Printing by nickname shows the certificates of the nickname's subject, so one record tells
    // whose nickname it is.
    if (records.empty() || records.front().subject != kRootCertificateNssSubject) continue;
    // One deletion removes one certificate; a nickname can hold several.
    for (int attempt = 0; attempt < kMostRemovalsPerNickname; ++attempt) {
      if (!run({"-D", "-d", databaseArgument(), "-n", nickname}).succeeded()) break;
      if (removed) ++*removed;
    }
    const ProcessResult check = run({"-L", "-d", databaseArgument(), "-n", nickname});
    if (check.succeeded()) {
      setError(error, "certutil could not delete \"" + nickname + "\"");
      return false;
    }
  }
  return true;
}

bool NssCertificateDatabase::installTrustedRoot(X509* certificate, std::string* error) const {
  const CertificateDer der = derOf(certificate);
  const std::string pem = pemOf(certificate);
  if (der.empty() || pem.empty()) {
    setError(error, "the certificate cannot be encoded");
    return false;
  }
  // A certificate already present under another nickname would keep that nickname and only have
  // its trust changed, so every earlier copy goes first.
  if (!removeRootCertificates(error)) return false;
  const ProcessResult added = run({"-A", "-d", databaseArgument(), "-n", nssNicknameForRootCertificate(der), "-t",
                                   "C,,", "-a"},
                                  pem);
  if (!added.succeeded()) {
    setError(error, failureText(added));
    return false;
  }
  return true;
}

}  // namespace nimbra::trust
