#pragma once

#include "ui/kit/NimbraConfirmationContent.h"

namespace nimbra {

// A confirmation of an action the user asked for: backed out of with "取消", and noted that
// nothing runs until the confirm button is clicked. Each kind says what its action is; one whose
// cancel or note differs overrides them.
class NimbraActionConfirmationContent : public NimbraConfirmationContent {
 public:
  QString cancelTitle() const override;
  QString footnote() const override;
};

}  // namespace nimbra
