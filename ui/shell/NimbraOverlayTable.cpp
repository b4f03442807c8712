#include "ui/shell/NimbraOverlayTable.h"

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
  table.recordLegalConsent = [] { recordLegalConsent(); };
  return table;
}

}  // namespace nimbra
