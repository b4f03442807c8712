#pragma once

#include <QApplication>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

namespace nimbra::test {

// Turns the mouse wheel over `widget` by `steps` notches (negative: towards the user, which
// scrolls down), as the window system delivers it: to the deepest widget under the pointer, as
// a spontaneous event, so that the application gives the focus the way the widget's policy
// says and hands the event on to the parents for as long as they ignore it. An event sent
// with QApplication::sendEvent would do neither (the test library's mouse does the same).
inline void turnWheel(QWidget* widget, int steps, QPoint position) {
  QWidget* target = widget->childAt(position);
  if (!target) target = widget;
  const QPointF local = target->mapFrom(widget, QPointF(position));
  const QPointF global = widget->mapToGlobal(QPointF(position));
  QWheelEvent event(local, global, QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                    false);
  QSpontaneKeyEvent::setSpontaneous(&event);
  // Straight to the application: sendEvent would mark the event as the program's own again.
  qApp->notify(target, &event);
}

inline void turnWheel(QWidget* widget, int steps) { turnWheel(widget, steps, widget->rect().center()); }

}  // namespace nimbra::test
