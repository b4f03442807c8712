#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QAccessible>
#include <QString>

class QAbstractButton;
class QDialog;
class QWidget;

namespace nimbra {

// Puts the window's accessible interfaces in charge: every button's Press and Toggle run its
// click (NimbraAccessibleButton), every pop-up picker is named by its label and reads its choice
// (NimbraAccessiblePicker), text fields and editors answer every question about their text in
// characters (NimbraAccessibleLineEdit, NimbraAccessibleTextEdit), painted widgets get the role
// given to setNimbraAccessible, and a widget that hands its focus on to another (an overlay to
// its default button, a scroll area's viewport to the area) is not reported focused beside it.
// The window's accessibility events pass through the kit on their way to the desktop's bus
// (NimbraAccessibilityEvents), which counts characters in a text's events and reports a control
// focused before its caret and selection; the bus's questions for a text's pieces counted from
// their ends reach the kit's texts (NimbraAtSpiTextAdaptor).
// It must come after the QApplication (whose own interfaces it overrides) and before assistive
// technology first asks about a widget; the kit's controls call it when built and the window
// when it starts. Cheap after the first call.
void installNimbraAccessibility();

// Where the window's accessibility events go once the kit has put them in a screen reader's terms:
// the platform's bridge, or `sink` while one is set (a test that records what the desktop's bus
// would be told). Returns the sink it replaces.
using NimbraAccessibilityEventSink = void (*)(QAccessibleEvent*);
NimbraAccessibilityEventSink setNimbraAccessibilityEventSink(NimbraAccessibilityEventSink sink);

// A widget's accessible name and description, set the way the window sets every one: a
// screen reader is told of a change only when there is one. The toolkit reports each call as a
// change, and the pages set their texts again on every refresh (each model update, each key
// typed into a field), so the same name would reach a screen reader over and over, and what
// really changed would be lost among the repeats.
void setNimbraAccessibleName(QWidget* widget, const QString& name);
void setNimbraAccessibleDescription(QWidget* widget, const QString& description);

// Marks a part as on its way out of the window for good (a sheet dismissed, a section replaced, a
// row no longer needed), before it is hidden and deleted: a screen reader that may hold it is told
// at once that it no longer shows; from then on nothing more of it reaches assistive technology,
// it is not among its parent's children and reads as not showing (NimbraAccessibilityEvents).
void setNimbraPartGoing(QWidget* part);

// Deletes a part that leaves the window for good (marked going here, if it was not already) once a
// screen reader can neither hold anything in it as the object with the keyboard nor still read of
// its going: at the end of the turn, or, while one listens on the desktop's bus and the keyboard
// was in the part a moment ago or it was told the part went, kNimbraScreenReaderCatchUp later (it
// reads its events some time after they were sent, and one whose focus object was deleted under
// it asks a dead object, re-tells what it finds next or skips the user's next move). Move the
// keyboard out of the part first. Meanwhile it is hidden and silent; it goes earlier with its parent.
void deleteNimbraPartLater(QWidget* part);

// For a dialog with a window of its own (a confirmation, a file dialog, a progress dialog), instead
// of deleting it on closing (Qt::WA_DeleteOnClose): once it is done (a progress dialog: closed),
// its text fields complete nothing more (a file dialog's completion list would open after it,
// taking the keyboard from the window), the window it belongs to is given the keyboard back when
// the dialog had it, and the dialog is deleted as a part that goes (deleteNimbraPartLater).
void closeNimbraDialogWhenDone(QDialog* dialog);

// Tells assistive technology again that `control` has the keyboard (when it has), so that a
// screen reader, which says nothing of a focus on the object it is on already, speaks it anew
// (NimbraAtSpiFocus takes the way through the object around it). The control stays the same
// object. For a control the keyboard stays on while what it stands for changes around it (the
// sidebar's tab of the page it has just shown).
void tellNimbraFocusAgain(QWidget* control);

// Gives a widget that paints itself (a badge, a tile, a status dot with text) the accessible
// role and name a screen reader announces, the way a native control would have them. Call it
// before the widget is shown; change the name later with setNimbraAccessibleName. A button
// keeps its actions and takes the role only (a page tab, a list item that selects).
void setNimbraAccessible(QWidget* widget, QAccessible::Role role, const QString& name,
                         const QString& description = QString());

// Gives such a widget that the user activates with a click or a key (a row that selects its
// item) the Press action of assistive technology: `activate`, the same function the click and
// the key run, called only while the widget is enabled and visible. After setNimbraAccessible.
void setNimbraAccessibleActivation(QWidget* widget, std::function<void()> activate);

// Makes the widget one item of a group where one is chosen at a time (a page in the sidebar, a
// rule set, a rule): it reads as selectable, and as selected while `selected` holds. A change is
// sent as the item entering or leaving the selection, which the desktop's bus carries as the
// item's "selected" state.
void setNimbraAccessibleSelected(QWidget* widget, bool selected);

// Makes a checkable button one tab of a row of tabs that switch what is shown below them (a
// segmented control): a page tab, named by its label, selected while checked, never a box to
// tick. Its parent should be the page tab list (setNimbraAccessible with PageTabList).
void setNimbraAccessiblePageTab(QAbstractButton* tab);

// Ties an input error to the field whose value it is about (a picker, a text field): the
// field's description becomes `message` until an empty message gives the field back the
// description it had. A screen reader speaks the description with the field when the user
// reaches it. (The toolkit's accessibility states have no invalid one to set, so none would
// reach the desktop bus either.)
void setNimbraAccessibleError(QWidget* field, const QString& message);

// Gives such a widget that shows an amount (a bar of how full something is) the value a screen
// reader reads of a progress bar or a slider: `current` between `minimum` and `maximum`. A change
// of `current` is reported as one.
void setNimbraAccessibleValue(QWidget* widget, double current, double minimum, double maximum);

// Takes out of what assistive technology reads whatever lies beneath the topmost modal layer of
// each window (`layers`: those layers, one a window; an empty list puts everything back): along
// the way from each layer up to its window, every other child of the window's own containers is
// left out of its parent's children and reads as not showing, the way a screen reader meets a
// page that a dialog covers. The window's notification stays, and what was left out before and is
// not now comes back. Each change is reported as the widget hidden or shown.
void coverBeneathNimbraModalLayers(const std::vector<QWidget*>& layers);
// Whether the widget lies beneath a modal layer now (coverBeneathNimbraModalLayers).
bool isNimbraAccessibleCovered(const QWidget* widget);

// For the kit's interfaces: the role setNimbraAccessible gave a widget, and the states the calls
// above give it, added to `state`.
std::optional<QAccessible::Role> nimbraAccessibleRole(const QWidget* widget);
void addNimbraAccessibleStates(const QWidget* widget, QAccessible::State& state);

}  // namespace nimbra
