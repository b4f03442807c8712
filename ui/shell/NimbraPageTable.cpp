#include "ui/shell/NimbraPageTable.h"

#include "ui/certificates/CertificateView.h"
#include "ui/dashboard/CaptureDashboardView.h"
#include "ui/rules/RulesView.h"
#include "ui/sessions/SessionsView.h"
#include "ui/settings/SettingsView.h"

namespace nimbra {

NimbraPageTable nimbraPageTable() {
  NimbraPageTable table;
  // One line per page, e.g.
  //   table[NimbraSection::capture] = [](const NimbraPageContext& c, QWidget* p) { return new CaptureDashboardView(c, p); };
  table[NimbraSection::capture] = &makeCaptureDashboardPage;
  table[NimbraSection::sessions] = makeSessionsPage;
  table[NimbraSection::rules] = &makeRulesPage;
  table[NimbraSection::certificates] = &makeCertificatesPage;
  table[NimbraSection::settings] = &makeSettingsPage;
  return table;
}

}  // namespace nimbra
