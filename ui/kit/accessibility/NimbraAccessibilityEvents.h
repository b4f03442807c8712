#pragma once

#include <QAccessible>

class QWidget;

namespace nimbra {

// The way the window's accessibility events take to the desktop's bus, on which the kit puts them
// in the terms and the order a screen reader follows:
// - A text's events (caret, selection, insertion, removal) count characters, as the text's
//   interface does (NimbraAccessibleText::inCharacters); the toolkit's widgets count UTF-16 units.
// - A control that takes the keyboard is reported focused before its text events: the toolkit
//   tells a field's focus-in handling first (a field tabbed into selects its text), and a
//   program that gives a field the keyboard has often just set its text. A screen reader takes
//   such an event, read once the field has the keyboard, as the field reached in silence, then
//   has nothing new to say when the focus comes. The text events of a control that is not the
//   focus wait for its focus event, or for the end of the turn when none comes.
// - What a screen reader cannot have read is not told. The toolkit reports each name a widget
//   is given while it is built out of sight, and each widget of a part shown at once (children
//   first), so a page switch came to hundreds of events and a screen reader pruning the flood
//   dropped what mattered with the rest. Events about a widget that has never been on the screen
//   are left out (its showing tells of it), and a widget shown for the first time is told only
//   when no widget above it is shown in the same turn (the top's showing tells of all of it). A
//   widget shown again is told as the toolkit reports it, so a screen reader that keeps what it
//   read of it hears of every change.
// - An item view's own scroll-area parts (its viewport, its scroll bars and their holders) are
//   not told of. The toolkit's table interface takes a view's children to be its cells: a screen
//   reader told of a scroll bar asks where the bar's holder lies among them, which the table
//   cannot answer (the toolkit prints "Fix my children" and answers -1, and the screen reader
//   takes the holder for a dead object).
// - Inside a part that leaves the window as one (NimbraAccessibleSubtreeLeaving) only its top
//   reports.
// - Nothing is told of a part on its way out of the window for good (setGoing) or of anything in
//   it, the events that waited for the end of the turn included: a screen reader reads an event
//   some time after it was sent, by asking the object it is about, and an object deleted by then
//   answers nothing (Orca logs "Event is from potentially-defunct source"). Only its hiding is
//   told, once, as it starts going, when a screen reader on the bus may still hold it (and it
//   stays for a while: deleteNimbraPartLater); one keeps a part never told hidden as showing and
//   reads its texts when it introduces the area around it. From then on it is no longer among its
//   parent's children and reads as not showing. Once the application is quitting, nothing
//   more is told at all.
// - A window's activation or deactivation is told at the end of the turn, as the window then is:
//   the bridge reads whether the window is active when it tells, and the toolkit reports a window
//   taking the keyboard before the application counts it active (a window given the keyboard back
//   as a dialog closes was told deactivated, and a screen reader kept it for inactive).
// - A widget that tells its changes once settled (NimbraAccessibleSettling) is told of then.
// - Nothing inside a quiet part (setNimbraPartQuiet) is told, but a change of the control a screen
//   reader was last told has the keyboard; once the part is quiet no more, what changed inside it
//   meanwhile is renewed (renewQuietChanges).
class NimbraAccessibilityEvents {
 public:
  using Sink = void (*)(QAccessibleEvent*);

  // Puts the kit on the way; once, from installNimbraAccessibility.
  static void install();
  // See setNimbraAccessibilityEventSink.
  static Sink setSink(Sink sink);
  // See NimbraAccessibleSubtreeLeaving.
  static void beginLeaving(QWidget* top);
  static void endLeaving(QWidget* top);
  // See setNimbraPartGoing.
  static void setGoing(QWidget* part);
  // A part marked going, or a widget inside one; whether any such part is still there.
  static bool isPartGoing(const QWidget* widget);
  static bool anyGoing();
  // Whether the bus was told that `part` went (a screen reader may read it some time later).
  static bool wasToldHidden(const QWidget* part);
  // The part is quiet no more (setNimbraPartQuiet): each widget inside it whose events were held
  // back, and all inside that widget, loses its accessible object, and is a new object the next
  // time it is asked about; all but the control last told focused, which a screen reader holds.
  static void renewQuietChanges(QWidget* part);

 private:
  static void update(QAccessibleEvent* event);
};

}  // namespace nimbra
