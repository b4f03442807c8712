#pragma once

#include <QString>

#include "ui/certificates/ScopeMode.h"

namespace nimbra {

// A scope entry awaiting the user's confirmation of its deletion. The mode is the one selected
// when the delete button was pressed, so the deletion applies to that list whatever is shown now.
struct PendingScopeDeletion {
  ScopeMode mode = ScopeMode::allowlist;
  int index = 0;
  QString value;
};

}  // namespace nimbra
