#pragma once

#include <functional>
#include <vector>

#include "ui/kit/NimbraPageContext.h"

namespace nimbra::test {

// The window's overlay host as the rules page sees it: the import guide's action is kept for the
// test to run (as the guide's confirm would), and the "already here" signal is raised by hand.
class FakePageHost final : public NimbraPageHost {
 public:
  void requestExportConfirmation(std::shared_ptr<const NimbraConfirmationContent>, std::function<void()>) override {}
  void requestSettingsConfirmation(NimbraConfirmationRequest) override {}
  void requestCertificateConfirmation(NimbraConfirmationRequest) override {}
  void requestImportGuide(std::function<void()> action) override { importActions.push_back(std::move(action)); }
  void requestLegalDocument(NimbraLegalDocument) override {}
  int rulesPageToastSignal() const override { return toastSignal; }

  void raiseRulesPageToastSignal() {
    ++toastSignal;
    emit rulesPageToastSignalChanged(toastSignal);
  }

  std::vector<std::function<void()>> importActions;
  int toastSignal = 0;
};

}  // namespace nimbra::test
