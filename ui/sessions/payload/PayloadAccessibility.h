#pragma once

namespace nimbra {

// Makes assistive technology read the views of captured text as what they are: a text view as
// read-only text (its characters as drawn, its caret and selection, where each character is),
// the header rows as a table of two columns whose value cells are headed by the name beside them
// and are read-only text too; the value the caret is in is the table's focused cell while the
// table has the keyboard. Each view calls it when it is made; the first call installs the
// factory.
void installPayloadAccessibility();

}  // namespace nimbra
