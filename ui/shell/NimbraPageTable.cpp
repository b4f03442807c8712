#include "ui/shell/NimbraPageTable.h"

#include "ui/certificates/CertificateView.h"
#include "ui/rules/RulesView.h"

namespace nimbra {

NimbraPageTable nimbraPageTable() {
  NimbraPageTable table;
  // One line per page, e.g.
  //   table[NimbraSection::capture] = [](const NimbraPageContext& c, QWidget* p) { return new CaptureDashboardView(c, p); };
  table[NimbraSection::rules] = &makeRulesPage;
  table[NimbraSection::certificates] = &makeCertificatesPage;
  return table;
}

}  // namespace nimbra
