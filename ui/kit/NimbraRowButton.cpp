#include "ui/kit/NimbraRowButton.h"

#include <QAbstractButton>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButtonKeys.h"

namespace nimbra {

void setUpNimbraRowButton(QAbstractButton* row) {
  installNimbraButtonKeys();
  setNimbraAccessibleName(row, row->text());
  row->setCursor(Qt::PointingHandCursor);
  row->setFocusPolicy(Qt::StrongFocus);
  row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  repaintOnColorSchemeChange(row);
  QObject::connect(&NimbraAppearance::instance(), &NimbraAppearance::fontsChanged, row, &QWidget::updateGeometry);
}

}  // namespace nimbra
