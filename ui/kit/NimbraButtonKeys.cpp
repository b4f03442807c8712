#include "ui/kit/NimbraButtonKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include "ui/kit/NimbraKeyRepeat.h"
#include "ui/kit/NimbraModalLayer.h"
#include "ui/kit/NimbraOverlay.h"

namespace nimbra {
namespace {

bool isReturn(const QKeyEvent* key) {
  const Qt::KeyboardModifiers chords = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier;
  return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & chords);
}

// An overlay with a default action (a confirmation's confirm button) takes Return for it,
// wherever its keyboard is (the overlay host routes it).
bool answersWithItsDefault(const QWidget* widget) {
  NimbraModalLayer* top = NimbraModalLayer::topmost(widget->window());
  auto* overlay = top ? qobject_cast<NimbraOverlay*>(top->layer()) : nullptr;
  return overlay && overlay->isInteractive() && overlay->hasDefaultAction();
}

class ButtonKeys final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyRelease) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (watched == QApplication::focusWidget() && isReturn(key)) repeat_.noteRelease(*key);
      return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!widget || widget != QApplication::focusWidget() || !isReturn(key) || !nimbraPressesOnReturn(widget)) return false;
    if (answersWithItsDefault(widget)) return false;
    // Return must reach the button as a key, not as a window's shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return false;
    }
    // Held down, the key presses once, also when its repeats come as a release and a new press.
    if (!repeat_.isRepeat(*key)) static_cast<QAbstractButton*>(widget)->click();
    return true;
  }

 private:
  NimbraKeyRepeat repeat_;
};

}  // namespace

void installNimbraButtonKeys() {
  static QPointer<ButtonKeys> filter;
  if (filter || !qApp) return;
  filter = new ButtonKeys(qApp);
  qApp->installEventFilter(filter);
}

bool nimbraPressesOnReturn(const QWidget* widget) {
  const auto* button = qobject_cast<const QAbstractButton*>(widget);
  if (!button || !button->isEnabled() || !button->isVisible()) return false;
  if (const auto* push = qobject_cast<const QPushButton*>(button); push && push->menu()) return false;
  if (const auto* tool = qobject_cast<const QToolButton*>(button);
      tool && (tool->menu() || tool->popupMode() == QToolButton::InstantPopup))
    return false;
  return true;
}

}  // namespace nimbra
