#pragma once

#include <QString>

class QWidget;

namespace nimbra {

// Has a screen reader speak `text` now, without moving the focus: a change the user caused but
// does not land on (the value after a stepper's step, the transaction shown after "下一个事务",
// a rule's new place after a move). `source` is any widget of the window it concerns.
//
// A screen reader speaks a changed name only for the control the keyboard is on (the kit tells
// names with their text, NimbraAtSpiNameChange); on this desktop the toolkit sends a changed
// description with the object instead of the new text, and drops a value change of anything but
// a combo box or a range, so a screen reader has nothing to speak for them. What it does speak is
// a notification that appears: the window keeps one hidden notification, names it `text` and
// reports it shown. The name is one line: `text`'s line breaks and runs of blanks become one
// blank (spokenText).
void announceToAssistiveTechnology(QWidget* source, const QString& text);

// A text as a screen reader is given it in a name: one line, with each line break and run of
// blanks made one blank and none at either end: a break inside a name reaches the screen reader
// as it stands, together with whatever blanks follow it.
QString spokenText(const QString& text);

}  // namespace nimbra
