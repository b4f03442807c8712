#pragma once

#include <chrono>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/Debounce.h"

namespace nimbra {

class Scheduler;

// How long the keyboard's events and what they set off must pause before a screen reader is told
// where they ended: keys pressed one after another or repeating leave no such gap, the last one
// leaves it at once.
inline constexpr std::chrono::milliseconds kNimbraSettlePause{300};

// A part of the window that a screen reader hears of only once what it shows has settled: the
// showing, hiding and renaming of the widgets inside it (and the part's renaming) are told
// kNimbraSettlePause after the last of them, and only where they left them differs from what was
// last told; inside a widget shown or hidden, its own showing or hiding tells all, but of a widget
// inside that was itself told otherwise, which is told again as it now is. The part itself
// comes and goes as the toolkit tells it, and the control with the keyboard is heard as it is
// relabelled. An indicator up for a moment, or a label that changes again before the pause is over,
// tells nothing. For the parts a page changes on its own while the keyboard moves elsewhere (a
// "preparing" indicator beside the content it waits for): each event a screen reader is sent it
// must work through before it answers the next key.
class NimbraAccessibleSettling final : public QObject {
  Q_OBJECT

 public:
  // Makes the part under `top` tell its changes once settled, for its life.
  static void install(QWidget* top, Scheduler& scheduler);
  // For the window's event route: whether the event is one that waits for its part to settle (it
  // is then taken, and told later if it still holds).
  static bool holds(QAccessibleEvent* event);

 private:
  NimbraAccessibleSettling(QWidget* top, Scheduler& scheduler);
  void hold(QWidget* widget, QAccessible::Event type);
  void settle();
  // Takes note of what every widget of the part shows now, as a screen reader was last told.
  void noteTold();

  struct Told {
    QPointer<QWidget> widget;
    bool shown = false;
    std::optional<QString> name;  // none: not known
  };
  // What was last told of a widget of the part (of one never told: hidden, without a name).
  Told told(QWidget* widget) const;
  bool showingChanged(QWidget* widget) const;
  // Tells `widget` shown or hidden as it is now, and takes note of it.
  void tellShowing(QWidget* widget);
  // Tells each widget of the part that was told shown or hidden by its own event, and now stands
  // otherwise where a screen reader can see it, what it is now.
  void correctOwnShowings();

  QWidget* top_;
  Debounce settled_;
  std::unordered_map<const QWidget*, Told> told_;
  // What each widget of the part was last told of itself, shown or hidden. A screen reader keeps
  // what it was told of each object apart (it reads an object's showing once and keeps it until
  // the object tells another): a widget told hidden stays hidden for it, whatever is told of the
  // parts around it, until it is told shown itself.
  std::unordered_map<const QWidget*, std::pair<QPointer<QWidget>, bool>> ownShowing_;
  // The widgets whose events wait, in order.
  std::vector<QPointer<QWidget>> changed_;
};

}  // namespace nimbra
