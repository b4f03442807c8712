#pragma once

#include <functional>

#include <QAccessible>
#include <QString>

class QWidget;

namespace nimbra {

// Puts the window's accessible interfaces in charge: every button's Press and Toggle run its
// click (NimbraAccessibleButton), every pop-up picker is named by its label
// (NimbraAccessiblePicker), painted widgets get the role given to setNimbraAccessible, and a
// widget that hands its focus on to another (an overlay to its default button, a scroll area's
// viewport to the area) is not reported focused beside it. It
// must come after the QApplication (whose own interfaces it overrides) and before assistive
// technology first asks about a widget; the kit's controls call it when built and the window
// when it starts. Cheap after the first call.
void installNimbraAccessibility();

// Gives a widget that paints itself (a badge, a tile, a status dot with text) the accessible
// role and name a screen reader announces, the way a native control would have them. Call it
// before the widget is shown; change the name later with QWidget::setAccessibleName.
void setNimbraAccessible(QWidget* widget, QAccessible::Role role, const QString& name,
                         const QString& description = QString());

// Gives such a widget that the user activates with a click or a key (a row that selects its
// item) the Press action of assistive technology: `activate`, the same function the click and
// the key run, called only while the widget is enabled and visible. After setNimbraAccessible.
void setNimbraAccessibleActivation(QWidget* widget, std::function<void()> activate);

}  // namespace nimbra
