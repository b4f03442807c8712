#pragma once

#include <vector>

#include "ui/certificates/CertificateConfirmation.h"
#include "ui/kit/NimbraPageContext.h"

namespace nimbra::test {

// The window's overlay host as the certificates page sees it: each certificate confirmation is
// kept for the test to look at and to confirm, as the overlay's confirm button would.
class RecordingPageHost final : public NimbraPageHost {
 public:
  void requestExportConfirmation(std::shared_ptr<const NimbraConfirmationContent>, std::function<void()>) override {}
  void requestSettingsConfirmation(NimbraConfirmationRequest) override {}
  void requestCertificateConfirmation(NimbraConfirmationRequest request) override {
    requests.push_back(std::move(request));
  }
  void requestImportGuide(std::function<void()>) override {}
  void requestLegalDocument(NimbraLegalDocument) override {}
  int rulesPageToastSignal() const override { return 0; }

  // The case of each request, in order.
  std::vector<CertificateConfirmation> cases() const {
    std::vector<CertificateConfirmation> result;
    for (const auto& request : requests) {
      result.push_back(static_cast<const CertificateConfirmationContent&>(*request.content).confirmation());
    }
    return result;
  }
  // Performs the newest request (what the window does after the confirm).
  void confirmLast() {
    auto request = std::move(requests.back());
    requests.pop_back();
    if (request.perform) request.perform();
  }

  std::vector<NimbraConfirmationRequest> requests;
};

}  // namespace nimbra::test
