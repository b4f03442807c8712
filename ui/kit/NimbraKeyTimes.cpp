#include "ui/kit/NimbraKeyTimes.h"

#include <algorithm>
#include <cstdint>
#include <deque>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

namespace nimbra {
namespace {

struct Key {
  QEvent::Type type;
  int key;
  quint32 scanCode;
  bool repeated;
  std::uint64_t time;

  bool isOf(const QKeyEvent& event) const {
    return type == event.type() && key == event.key() && scanCode == event.nativeScanCode() &&
           repeated == event.isAutoRepeat();
  }
};

// The keys held back before one is handed back far exceed what the window is given meanwhile.
constexpr std::size_t kKeysKept = 64;

class KeyTimes final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The desktop's keys come to the window first, and the window hands them to its widget.
    if (!watched->isWindowType()) {
      // Handed on as it came: no copy of it follows.
      if (event->spontaneous()) forget(*key);
      return false;
    }
    if (event->spontaneous()) {
      if (key->timestamp() != 0) note(*key);
      return false;
    }
    if (key->timestamp() == 0) restoreTime(*key);
    return false;
  }

 private:
  void note(const QKeyEvent& key) {
    if (held_.size() == kKeysKept) held_.pop_front();
    held_.push_back({key.type(), key.key(), key.nativeScanCode(), key.isAutoRepeat(), key.timestamp()});
  }

  void forget(const QKeyEvent& key) {
    const auto last = std::find_if(held_.rbegin(), held_.rend(), [&key](const Key& held) { return held.isOf(key); });
    if (last != held_.rend() && last->time == key.timestamp()) held_.erase(std::next(last).base());
  }

  // The copies come in the order of their keys; a key the screen reader kept has none.
  void restoreTime(QKeyEvent& copy) {
    const auto original = std::find_if(held_.begin(), held_.end(), [&copy](const Key& held) { return held.isOf(copy); });
    if (original == held_.end()) {
      // The bridge came after this filter and sees the keys first: this filter goes ahead of it
      // (not from within the filters' round).
      QMetaObject::invokeMethod(this, [this] {
        qApp->removeEventFilter(this);
        qApp->installEventFilter(this);
      }, Qt::QueuedConnection);
      return;
    }
    copy.setTimestamp(original->time);
    held_.erase(held_.begin(), std::next(original));
  }

  std::deque<Key> held_;
};

}  // namespace

void installNimbraKeyTimes() {
  static QPointer<KeyTimes> filter;
  if (filter || !qApp) return;
  filter = new KeyTimes(qApp);
  qApp->installEventFilter(filter);
}

}  // namespace nimbra
