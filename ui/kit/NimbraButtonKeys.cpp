#include "ui/kit/NimbraButtonKeys.h"

#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QShortcutEvent>
#include <QTimer>
#include <QToolButton>

#include "ui/kit/accessibility/NimbraAccessibleButton.h"
#include "ui/kit/NimbraKeyRepeat.h"
#include "ui/kit/NimbraModalLayer.h"
#include "ui/kit/NimbraOverlay.h"

namespace nimbra {
namespace {

bool isReturn(const QKeyEvent* key) {
  const Qt::KeyboardModifiers chords = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier;
  return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & chords);
}

bool isSpace(const QKeyEvent* key) {
  return key->key() == Qt::Key_Space && !(key->modifiers() & ~Qt::KeypadModifier);
}

// An overlay with a default action (a confirmation's confirm button) takes Return for it,
// wherever its keyboard is (the overlay host routes it).
bool answersWithItsDefault(const QWidget* widget) {
  NimbraModalLayer* top = NimbraModalLayer::topmost(widget->window());
  auto* overlay = top ? qobject_cast<NimbraOverlay*>(top->layer()) : nullptr;
  return overlay && overlay->isInteractive() && overlay->hasDefaultAction();
}

// A button answers Space when the key is let go. Held down, Space repeats as a release and a new
// press the server stamps alike; where the toolkit gets the pair late it takes it for the key let go
// and pressed anew, and the button is pressed at every repeat (a switch flips back and forth). So a
// release of Space is held back until it is clear no repeat's press follows it: the press that comes
// with it keeps the button down, anything else lets the release through.
constexpr int kSpaceSettleMs = 50;

class ButtonKeys final : public QObject {
 public:
  explicit ButtonKeys(QObject* parent) : QObject(parent) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSpaceSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { letHeldReleaseThrough(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The toolkit makes a shortcut of Alt and the character after a "&" in any button's label; on
    // a button that draws its label as it is, the "&" is no mnemonic and the chord presses nothing
    // ("Manage Certificate & Key" would answer Alt+Space).
    if (event->type() == QEvent::Shortcut) {
      auto* button = qobject_cast<QAbstractButton*>(watched);
      return button && !nimbraButtonShowsMnemonic(button) &&
             static_cast<QShortcutEvent*>(event)->key() == QKeySequence::mnemonic(button->text());
    }
    if (heldRelease_ && lands(watched, event)) letHeldReleaseThrough();
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && !replaying_ &&
        isSpace(static_cast<QKeyEvent*>(event))) {
      auto* button = qobject_cast<QAbstractButton*>(watched);
      if (button && button == QApplication::focusWidget()) return holdsSpace(button, *static_cast<QKeyEvent*>(event));
      return false;
    }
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
  // Whether `event` moves on from the button whose release of Space is held back: the release goes
  // first, as the user let go of the key first.
  bool lands(QObject* watched, QEvent* event) const {
    switch (event->type()) {
      case QEvent::KeyPress:
        return !isSpace(static_cast<QKeyEvent*>(event));
      case QEvent::MouseButtonPress:
        return true;
      case QEvent::FocusOut:
      case QEvent::Hide:
        return watched == heldRelease_;
      default:
        return false;
    }
  }

  // Whether the Space event for the focused `button` is kept from it.
  bool holdsSpace(QAbstractButton* button, const QKeyEvent& key) {
    if (key.type() == QEvent::KeyRelease) {
      if (key.isAutoRepeat() || !button->isDown()) return false;
      if (heldRelease_ && heldRelease_ != button) letHeldReleaseThrough();
      spaceRepeat_.noteRelease(key);
      // A release without the server's time (one the program makes) is taken as it comes.
      if (key.timestamp() == 0) return false;
      heldRelease_ = button;
      settle_.start();
      return true;
    }
    const bool repeat = spaceRepeat_.isRepeat(key);
    if (heldRelease_ != button) return false;
    if (!repeat) {
      letHeldReleaseThrough();
      return false;
    }
    // The key is still held: the button stays down, and the next release is held back in turn.
    settle_.stop();
    heldRelease_ = nullptr;
    return true;
  }

  void letHeldReleaseThrough() {
    settle_.stop();
    const QPointer<QAbstractButton> button = std::exchange(heldRelease_, nullptr);
    if (!button || !button->isDown()) return;
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    replaying_ = true;
    QApplication::sendEvent(button, &release);
    replaying_ = false;
  }

  NimbraKeyRepeat repeat_;
  NimbraKeyRepeat spaceRepeat_;
  QPointer<QAbstractButton> heldRelease_;
  QTimer settle_;
  bool replaying_ = false;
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
