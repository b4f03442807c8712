#include "ui/shell/NimbraOverlayTable.h"

namespace nimbra {

NimbraOverlayTable nimbraOverlayTable() {
  NimbraOverlayTable table;
  // table.rulesImportGuide = …;       the rules page's import guide
  // table.proxySetupGuide = …;        the desktop proxy setup guide
  // table.proxyStopGuide = …;         the desktop proxy stop guide
  // table.legalOverlay = …;           the legal documents and the first-start consent
  // table.hasAcceptedCurrentLegalVersion = …;
  // table.recordLegalConsent = …;
  return table;
}

}  // namespace nimbra
