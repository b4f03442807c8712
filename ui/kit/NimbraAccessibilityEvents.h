#pragma once

#include <QAccessible>

namespace nimbra {

// The way the window's accessibility events take to the desktop's bus, on which the kit puts them
// in the terms and the order a screen reader follows:
// - A text's events (caret, selection, insertion, removal) count characters, as the text's
//   interface does (NimbraAccessibleText::inCharacters); the toolkit's widgets count UTF-16 units.
// - A control that takes the keyboard is reported focused before its caret and selection: the
//   toolkit tells a field's focus-in handling first (a field tabbed into selects its text), and a
//   screen reader drops what it hears of an object that is not yet its focus, then has nothing
//   new to say when the focus comes. Those events wait for the focus event, or for the end of the
//   turn when none comes.
class NimbraAccessibilityEvents {
 public:
  using Sink = void (*)(QAccessibleEvent*);

  // Puts the kit on the way; once, from installNimbraAccessibility.
  static void install();
  // See setNimbraAccessibilityEventSink.
  static Sink setSink(Sink sink);

 private:
  static void update(QAccessibleEvent* event);
};

}  // namespace nimbra
