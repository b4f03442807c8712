#include "tests/support/ui/WindowExposure.h"

#include <QCoreApplication>
#include <QExposeEvent>
#include <QRegion>
#include <QWidget>
#include <QWindow>
#include <private/qwindow_p.h>

namespace nimbra::testing {

void setWindowExposed(QWidget& window, bool exposed) {
  QWindow* surface = window.windowHandle();
  if (!surface) return;
  // What Qt does with the platform's expose event (an X11 unmap or map): the window's exposed
  // state first, then the event. The offscreen platform reports every shown window exposed, so
  // the state is set here rather than asked of it.
  qt_window_private(surface)->exposed = exposed;
  QExposeEvent event(exposed ? QRegion(QRect(QPoint(0, 0), window.size())) : QRegion());
  QCoreApplication::sendEvent(surface, &event);
}

}  // namespace nimbra::testing
