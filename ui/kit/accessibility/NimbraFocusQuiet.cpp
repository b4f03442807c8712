#include "ui/kit/accessibility/NimbraFocusQuiet.h"

#include <QVariant>
#include <QWidget>

namespace nimbra {

namespace {

constexpr const char* kFocusQuietProperty = "nimbraFocusQuiet";

}  // namespace

void setNimbraFocusQuiet(QWidget* part, bool quiet) {
  part->setProperty(kFocusQuietProperty, quiet ? QVariant(true) : QVariant());
}

bool isNimbraFocusQuiet(const QWidget* widget) {
  for (; widget; widget = widget->parentWidget())
    if (widget->property(kFocusQuietProperty).isValid()) return true;
  return false;
}

}  // namespace nimbra
