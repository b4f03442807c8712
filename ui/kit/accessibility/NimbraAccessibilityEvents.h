#pragma once

#include <QAccessible>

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
// - Nothing inside a muted widget reaches the bus but focus (NimbraAccessibleContentSwap).
class NimbraAccessibilityEvents {
 public:
  using Sink = void (*)(QAccessibleEvent*);

  // Puts the kit on the way; once, from installNimbraAccessibility.
  static void install();
  // See setNimbraAccessibilityEventSink.
  static Sink setSink(Sink sink);
  // Drops every event but focus of what lies inside `widget` (not of `widget` itself), until
  // `unmute` or until `widget` is deleted. Mutes nest: a widget muted twice waits for two unmutes.
  static void mute(QObject* widget);
  static void unmute(QObject* widget);

 private:
  static void update(QAccessibleEvent* event);
};

}  // namespace nimbra
