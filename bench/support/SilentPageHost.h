#pragma once

#include "ui/kit/NimbraPageContext.h"

namespace nimbra::bench {

// A page host that asks the user nothing: a benchmark's page never requests a confirmation, a
// guide or a legal document, and a request left unanswered cannot skew a figure.
class SilentPageHost final : public NimbraPageHost {
 public:
  void requestExportConfirmation(std::shared_ptr<const NimbraConfirmationContent>, std::function<void()>) override {}
  void requestSettingsConfirmation(NimbraConfirmationRequest) override {}
  void requestCertificateConfirmation(NimbraConfirmationRequest) override {}
  void requestImportGuide(std::function<void()>) override {}
  void requestLegalDocument(NimbraLegalDocument) override {}
  int rulesPageToastSignal() const override { return 0; }
};

}  // namespace nimbra::bench
