#include "ui/shell/NimbraPageTable.h"

namespace nimbra {

NimbraPageTable nimbraPageTable() {
  NimbraPageTable table;
  // One line per page, e.g.
  //   table[NimbraSection::capture] = [](const NimbraPageContext& c, QWidget* p) { return new CaptureDashboardView(c, p); };
  return table;
}

}  // namespace nimbra
