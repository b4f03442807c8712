#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

namespace nimbra {

// Gives a widget that paints itself (a badge, a tile, a status dot with text) the accessible
// role and name a screen reader announces, the way a native control would have them. Call it
// before the widget is shown; change the name later with QWidget::setAccessibleName.
void setNimbraAccessible(QWidget* widget, QAccessible::Role role, const QString& name,
                         const QString& description = QString());

}  // namespace nimbra
