#include "ui/kit/accessibility/NimbraAccessibleSubtreeLeaving.h"

#include "ui/kit/accessibility/NimbraAccessibilityEvents.h"

namespace nimbra {

NimbraAccessibleSubtreeLeaving::NimbraAccessibleSubtreeLeaving(QWidget* top) : top_(top) {
  NimbraAccessibilityEvents::beginLeaving(top_);
}

NimbraAccessibleSubtreeLeaving::~NimbraAccessibleSubtreeLeaving() { NimbraAccessibilityEvents::endLeaving(top_); }

}  // namespace nimbra
