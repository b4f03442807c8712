#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "ui/kit/NimbraActionConfirmationContent.h"
#include "ui/kit/NimbraPageContext.h"

namespace nimbra {

class NimbraAppModel;

// The operations on the root certificate authority (and switching decryption on) that run only
// after the user confirmed them in the window's confirmation overlay. The raw values are the
// case names.
enum class CertificateConfirmation {
  checkTrust,
  enableMITM,
  openKeychain,
  generateCertificate,
  reinstallCertificate,
  removeLocalCertificate,
  finishSystemRootCertificateRemoval,
};

inline constexpr std::array<CertificateConfirmation, 7> kAllCertificateConfirmations = {
    CertificateConfirmation::checkTrust,           CertificateConfirmation::enableMITM,
    CertificateConfirmation::openKeychain,         CertificateConfirmation::generateCertificate,
    CertificateConfirmation::reinstallCertificate, CertificateConfirmation::removeLocalCertificate,
    CertificateConfirmation::finishSystemRootCertificateRemoval,
};

std::string_view rawValue(CertificateConfirmation confirmation);
// Exactly one of the seven names (letter case counts); none for any other text.
std::optional<CertificateConfirmation> certificateConfirmationFromRawValue(std::string_view raw);

// What the overlay shows for one case, read again (in the current language) at every read.
// Turning decryption on says what will be decrypted: with an empty allow list, every HTTPS host
// that the bypass list does not name.
class CertificateConfirmationContent final : public NimbraActionConfirmationContent {
 public:
  // `localMaterialKept`: the in-app key and files are still there, so the step that takes the root
  // out of the trust stores is asked for on its own, not as the end of their removal.
  explicit CertificateConfirmationContent(CertificateConfirmation confirmation, bool allowlistEmpty = false,
                                          bool localMaterialKept = false)
      : confirmation_(confirmation), allowlistEmpty_(allowlistEmpty), localMaterialKept_(localMaterialKept) {}

  CertificateConfirmation confirmation() const { return confirmation_; }

  QString title() const override;
  QString message() const override;
  QString confirmTitle() const override;
  // The follow-up step after a removal is put off rather than cancelled, and needs the
  // administrator.
  QString cancelTitle() const override;
  QString footnote() const override;
  QString eyebrow() const override;
  QColor tint() const override;

 private:
  CertificateConfirmation confirmation_;
  bool allowlistEmpty_;
  bool localMaterialKept_;
};

// Asks the window for the confirmation of `confirmation`; once confirmed, the operation runs
// through the model. A successful removal of the in-app material leads on, 0.08 s later, to the
// step that takes the root out of the desktop's trust stores (unless a certificate confirmation
// is up by then).
void requestCertificateConfirmation(const NimbraPageContext& context, CertificateConfirmation confirmation);
NimbraConfirmationRequest makeCertificateConfirmationRequest(const NimbraPageContext& context,
                                                             CertificateConfirmation confirmation);

}  // namespace nimbra
