#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "platform/PathRefusal.h"
#include "platform/ProcessRunner.h"
#include "platform/trust/CertutilOutput.h"
#include "platform/trust/StoreTrust.h"

namespace nimbra::trust {

// How certutil (libnss3-tools) is started: an absolute path, a fixed argument list, LC_ALL=C
// and a time-out per run.
struct CertutilTool {
  std::filesystem::path program;
  std::chrono::milliseconds timeout{10'000};
};

// One NSS certificate database (a folder with cert9.db), read and written through certutil.
// Every call starts processes and blocks: call them off the main thread.
class NssCertificateDatabase {
 public:
  NssCertificateDatabase(CertutilTool tool, std::filesystem::path folder)
      : tool_(std::move(tool)), folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }

  // How the database holds the certificate (exact DER): absent only when certutil lists no
  // certificate that may be ours or says of each that it is not there. None when certutil could
  // not tell, with its text in `error` and in `failure` whether it could not open the database or
  // could not print a certificate in it.
  std::optional<StoreTrust> trustOf(std::span<const std::uint8_t> der, std::string* error = nullptr,
                                    CertutilFailure* failure = nullptr) const;

  // Makes an empty database without a password in the folder, creating the folder 0700; refused,
  // with `refusal` and before anything is made or changed, when a folder on the way is one other
  // users may write (certutil opens the database by its path).
  bool create(std::string* error, std::optional<PathRefusal>* refusal = nullptr) const;

  // Removes every certificate carrying the application's root subject (all its generations, under
  // whatever nickname they were imported), then adds `certificate` as a trusted root ("C,,")
  // under its own nickname.
  bool installTrustedRoot(X509* certificate, std::string* error) const;

  // Removes every certificate carrying the application's root subject. Nothing to remove is a
  // success; `removed` counts the certificates taken out. A certificate still there after its
  // deletion fails it, and so does one certutil could not print, never taken for one that is not
  // there: then `unread` says, as for trustOf, that certutil could not tell what the database holds.
  bool removeRootCertificates(std::string* error, int* removed = nullptr,
                              std::optional<CertutilFailure>* unread = nullptr) const;

 private:
  ProcessResult run(std::vector<std::string> arguments, std::string input = {}) const;
  // Nicknames under which a certificate of ours can be stored (see the source for why only these).
  std::optional<std::vector<std::string>> candidateNicknames(std::string* error) const;
  // What certutil prints under a nickname: the certificates when it found one (`found`, at least
  // one record), not `found` when it says there is no such certificate; none at all when it could
  // not tell (a failure of another kind, or a print-out with no certificate in it), with why in
  // `error`.
  struct NicknamePrintout {
    bool found = false;
    std::vector<NssCertificateRecord> records;
  };
  std::optional<NicknamePrintout> printNickname(const std::string& nickname, std::string* error) const;
  std::string databaseArgument() const { return "sql:" + folder_.string(); }

  CertutilTool tool_;
  std::filesystem::path folder_;
};

}  // namespace nimbra::trust
