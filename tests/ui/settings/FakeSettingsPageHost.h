#pragma once

#include <optional>
#include <vector>

#include "ui/kit/NimbraPageContext.h"

namespace nimbra::test {

// The window's overlay host as the settings page sees it: a settings confirmation is kept while
// "on screen" (a second request meanwhile is ignored, as the window does), and the test confirms
// or cancels it; legal documents asked for are recorded.
class FakeSettingsPageHost final : public NimbraPageHost {
 public:
  void requestExportConfirmation(std::shared_ptr<const NimbraConfirmationContent>, std::function<void()>) override {}
  void requestSettingsConfirmation(NimbraConfirmationRequest request) override {
    ++settingsRequests;
    if (!pending) pending = std::move(request);
  }
  void requestCertificateConfirmation(NimbraConfirmationRequest) override {}
  void requestImportGuide(std::function<void()>) override {}
  void requestLegalDocument(NimbraLegalDocument document) override { legalDocuments.push_back(document); }
  int rulesPageToastSignal() const override { return 0; }

  // What the overlay's confirm button leads to.
  void confirm() {
    auto request = std::move(*pending);
    pending.reset();
    if (request.perform) request.perform();
  }
  void cancel() { pending.reset(); }

  std::optional<NimbraConfirmationRequest> pending;
  int settingsRequests = 0;
  std::vector<NimbraLegalDocument> legalDocuments;
};

}  // namespace nimbra::test
