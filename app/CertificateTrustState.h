#pragma once

#include <string>

#include <QString>

namespace nimbra {

// Where the root certificate authority stands with the desktop's trust stores.
class CertificateTrustState {
 public:
  enum class Kind {
    // The certificate file, or the data folder, cannot be read, or the file is not a certificate;
    // carries the reason (the file or folder and why).
    unavailable,
    unchecked,
    checking,
    filesMissing,  // "Nimbra-Root-CA.cer" is not in the data folder
    notInstalled,
    installedNotTrusted,
    trusted,
  };

  // Which of the desktop's stores trust the root, for `trusted`. The browsers' certificate
  // databases take the root at installation; the system store only with an administrator's
  // consent, so a root the browsers trust may still be unknown to the system's tools.
  enum class TrustedBy {
    browsersAndSystem,
    browsers,  // the browsers' databases; the system store does not trust it
    system,    // the system store; no browser database trusts it
  };

  CertificateTrustState() = default;
  CertificateTrustState(Kind kind) : kind_(kind) {}  // NOLINT: the plain cases convert

  static CertificateTrustState unavailable(QString reason) {
    CertificateTrustState state(Kind::unavailable);
    state.reason_ = std::move(reason);
    return state;
  }
  static CertificateTrustState unchecked() { return Kind::unchecked; }
  static CertificateTrustState checking() { return Kind::checking; }
  static CertificateTrustState filesMissing() { return Kind::filesMissing; }
  static CertificateTrustState notInstalled() { return Kind::notInstalled; }
  static CertificateTrustState installedNotTrusted() { return Kind::installedNotTrusted; }
  static CertificateTrustState trusted(TrustedBy by = TrustedBy::browsersAndSystem) {
    CertificateTrustState state(Kind::trusted);
    state.trustedBy_ = by;
    return state;
  }

  Kind kind() const { return kind_; }
  // The localized reason of `unavailable`; empty for every other case.
  const QString& reason() const { return reason_; }
  // The stores that trust the root; `browsersAndSystem` for every case but `trusted`.
  TrustedBy trustedBy() const { return trustedBy_; }

  // Short and one-sentence texts in the current interface language. The reason of `unavailable`
  // is already localized and is shown as it is.
  QString title() const;
  QString detail() const;

  friend bool operator==(const CertificateTrustState&, const CertificateTrustState&) = default;

 private:
  Kind kind_ = Kind::unchecked;
  QString reason_;
  TrustedBy trustedBy_ = TrustedBy::browsersAndSystem;
};

// "unavailable", "unchecked", … for test output and logs.
std::string_view to_string(CertificateTrustState::Kind kind);
// "trusted by the browsers", … and the kind's name for every other state.
std::string to_string(const CertificateTrustState& state);

}  // namespace nimbra
