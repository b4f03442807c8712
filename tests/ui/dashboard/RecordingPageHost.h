#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/kit/NimbraPageContext.h"

namespace nimbra::test {

// The window's overlay host as the dashboard sees it: every export request is kept with its
// content and action, and the test confirms (runs the action) or cancels (drops it) by hand.
class RecordingPageHost final : public NimbraPageHost {
 public:
  struct ExportRequest {
    std::shared_ptr<const NimbraConfirmationContent> content;
    std::function<void()> action;
  };

  void requestExportConfirmation(std::shared_ptr<const NimbraConfirmationContent> content,
                                 std::function<void()> action) override {
    exportRequests.push_back({std::move(content), std::move(action)});
  }
  void requestSettingsConfirmation(NimbraConfirmationRequest) override {}
  void requestCertificateConfirmation(NimbraConfirmationRequest) override {}
  void requestImportGuide(std::function<void()>) override {}
  void requestLegalDocument(NimbraLegalDocument) override {}
  int rulesPageToastSignal() const override { return 0; }

  std::vector<ExportRequest> exportRequests;
};

}  // namespace nimbra::test
