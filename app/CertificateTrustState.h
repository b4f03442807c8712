#pragma once

#include <string>

#include <QString>

namespace nimbra {

// Where the root certificate authority stands with the desktop's trust stores.
class CertificateTrustState {
 public:
  enum class Kind {
    unavailable,  // the certificate file is not a certificate; carries a reason
    unchecked,
    checking,
    filesMissing,  // "Nimbra-Root-CA.cer" cannot be read from the data folder
    notInstalled,
    installedNotTrusted,
    trusted,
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
  static CertificateTrustState trusted() { return Kind::trusted; }

  Kind kind() const { return kind_; }
  // The localized reason of `unavailable`; empty for every other case.
  const QString& reason() const { return reason_; }

  // Short and one-sentence texts in the current interface language. The reason of `unavailable`
  // is already localized and is shown as it is.
  QString title() const;
  QString detail() const;

  friend bool operator==(const CertificateTrustState&, const CertificateTrustState&) = default;

 private:
  Kind kind_ = Kind::unchecked;
  QString reason_;
};

// "unavailable", "unchecked", … for test output and logs.
std::string_view to_string(CertificateTrustState::Kind kind);

}  // namespace nimbra
