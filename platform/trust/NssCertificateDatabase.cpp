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

void setFailure(CertutilFailure* failure, CertutilFailure value) {
  if (failure) *failure = value;
}

// certutil's own answer that it holds no certificate by that name ("Could not find cert: <name>"),
// the one failure that tells the certificate is not there. Anything else (a busy or damaged
// database, a crash, a time-out) tells nothing about it.
bool saysNoSuchCertificate(const ProcessResult& result) {
  return result.outcome == ProcessResult::Outcome::exited && result.exitCode != 0 &&
         result.standardError.find("Could not find cert") != std::string::npos;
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

std::optional<NssCertificateDatabase::NicknamePrintout> NssCertificateDatabase::printNickname(
    const std::string& nickname, std::string* error) const {
  const ProcessResult printout = run({"-L", "-d", databaseArgument(), "-n", nickname});
  if (printout.succeeded()) {
    auto records = nssCertificatesFromPrintout(printout.standardOutput);
    if (!records.empty()) return NicknamePrintout{true, std::move(records)};
    // Printed, but nothing in it reads as a certificate: what it holds is not known.
    setError(error, "certutil printed no certificate for \"" + nickname + "\"");
    return std::nullopt;
  }
  if (saysNoSuchCertificate(printout)) return NicknamePrintout{};  // gone since the listing
  setError(error, failureText(printout));
  return std::nullopt;
}

std::optional<StoreTrust> NssCertificateDatabase::trustOf(std::span<const std::uint8_t> der, std::string* error,
                                                          CertutilFailure* failure) const {
  const std::string fingerprint = sha256Hex(der);
  auto candidates = candidateNicknames(error);
  if (!candidates) {
    setFailure(failure, CertutilFailure::cannotOpen);
    return std::nullopt;
  }
  StoreTrust trust = StoreTrust::absent;
  for (const auto& nickname : *candidates) {
    const auto printed = printNickname(nickname, error);
    if (!printed) {
      setFailure(failure, CertutilFailure::cannotRead);
      return std::nullopt;
    }
    for (const auto& record : printed->records) {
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

bool NssCertificateDatabase::removeRootCertificates(std::string* error, int* removed,
                                                    std::optional<CertutilFailure>* unread) const {
  if (removed) *removed = 0;
  if (unread) unread->reset();
  const auto couldNotTell = [unread](CertutilFailure failure) {
    if (unread) *unread = failure;
    return false;
  };
  auto candidates = candidateNicknames(error);
  if (!candidates) return couldNotTell(CertutilFailure::cannotOpen);
  for (const auto& nickname : *candidates) {
    const auto printed = printNickname(nickname, error);
    if (!printed) return couldNotTell(CertutilFailure::cannotRead);
    // Printing by nickname shows the certificates of the nickname's subject, so one record tells
    // whose nickname it is.
    const auto& records = printed->records;
    if (!printed->found || records.front().subject != kRootCertificateNssSubject) continue;
    // One deletion removes one certificate; a nickname can hold several.
    for (int attempt = 0; attempt < kMostRemovalsPerNickname; ++attempt) {
      if (!run({"-D", "-d", databaseArgument(), "-n", nickname}).succeeded()) break;
      if (removed) ++*removed;
    }
    // Gone only when certutil says so: a check that fails otherwise may hide one still there.
    const auto left = printNickname(nickname, error);
    if (!left) return couldNotTell(CertutilFailure::cannotRead);
    if (left->found) {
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
