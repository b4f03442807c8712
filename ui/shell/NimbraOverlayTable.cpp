#include "ui/shell/NimbraOverlayTable.h"

#include "app/NimbraAppModel.h"
#include "app/NimbraLegalConsent.h"
#include "ui/rules/RulesImportGuideOverlay.h"
#include "ui/shell/NimbraLegalOverlay.h"
#include "ui/shell/ProxySetupGuideOverlay.h"
#include "ui/shell/ProxyStopGuideOverlay.h"

namespace nimbra {

NimbraOverlayTable nimbraOverlayTable() {
  NimbraOverlayTable table;
  table.rulesImportGuide = &makeRulesImportGuide;
  table.proxySetupGuide = &makeProxySetupGuide;
  table.proxyStopGuide = &makeProxyStopGuide;
  table.legalOverlay = &makeNimbraLegalOverlay;
  table.hasAcceptedCurrentLegalVersion = [] { return hasAcceptedCurrentLegalVersion(); };
  table.recordLegalConsent = [](NimbraAppModel& model) { model.recordLegalConsent(); };
  return table;
}

}  // namespace nimbra
