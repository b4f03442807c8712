#include "ui/shell/NimbraOverlayTable.h"

#include "ui/rules/RulesImportGuideOverlay.h"

namespace nimbra {

NimbraOverlayTable nimbraOverlayTable() {
  NimbraOverlayTable table;
  table.rulesImportGuide = &makeRulesImportGuide;
  // table.proxySetupGuide = …;        the desktop proxy setup guide
  // table.proxyStopGuide = …;         the desktop proxy stop guide
  // table.legalOverlay = …;           the legal documents and the first-start consent
  // table.hasAcceptedCurrentLegalVersion = …;
  // table.recordLegalConsent = …;
  return table;
}

}  // namespace nimbra
