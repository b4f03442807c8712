#include "ui/kit/accessibility/NimbraQuietPart.h"

#include <QVariant>
#include <QWidget>

#include "ui/kit/accessibility/NimbraAccessibilityEvents.h"

namespace nimbra {

namespace {

constexpr const char* kQuietProperty = "nimbraPartQuiet";

}  // namespace

void setNimbraPartQuiet(QWidget* part, bool quiet) {
  const bool wasQuiet = part->property(kQuietProperty).isValid();
  part->setProperty(kQuietProperty, quiet ? QVariant(true) : QVariant());
  if (wasQuiet && !quiet) NimbraAccessibilityEvents::renewQuietChanges(part);
}

bool isNimbraPartQuiet(const QWidget* widget) {
  for (; widget; widget = widget->parentWidget())
    if (widget->property(kQuietProperty).isValid()) return true;
  return false;
}

}  // namespace nimbra
