#include "ui/kit/accessibility/NimbraAccessibleContentSwap.h"

#include <QAccessible>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraAccessibilityEvents.h"

namespace nimbra {
namespace {

void tell(QWidget* widget, QAccessible::Event type) {
  QAccessibleEvent event(widget, type);
  QAccessible::updateAccessibility(&event);
}

}  // namespace

NimbraAccessibleContentSwap::NimbraAccessibleContentSwap(QWidget* holder, QWidget* outgoing)
    : holder_(holder), outgoing_(outgoing) {
  installNimbraAccessibility();
  NimbraAccessibilityEvents::mute(holder);
  // Until it is deleted: it may still be told of changes (the model's, its own timers') after it left.
  NimbraAccessibilityEvents::mute(outgoing);
}

NimbraAccessibleContentSwap::~NimbraAccessibleContentSwap() {
  NimbraAccessibilityEvents::unmute(holder_);
  if (outgoing_ && outgoing_ != incoming_) tell(outgoing_, QAccessible::ObjectHide);
  if (incoming_ && incoming_->isVisible()) {
    // Added: the holder's list of children, which a screen reader may keep, has a new one.
    tell(incoming_, QAccessible::ObjectCreated);
    tell(incoming_, QAccessible::ObjectShow);
  }
}

}  // namespace nimbra
