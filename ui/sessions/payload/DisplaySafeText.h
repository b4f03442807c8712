#pragma once

#include <string_view>

#include <QString>

namespace nimbra {

// Captured text as the window shows it: as written, except for the characters that would make
// a captured host, header or body read otherwise than it is. Those are shown as U+FFFD each:
// control characters (C0, DEL, C1), the bidirectional embeddings, overrides and isolates
// (U+202A to U+202E, U+2066 to U+2069), which reorder what follows them, and the line and
// paragraph separators (U+2028, U+2029), which break a line where the view shows none.
// Everything else ordinary text needs is kept: joiners and non-joiners (Persian words, emoji
// sequences), soft hyphens, word joiners, variation selectors, tag sequences (subdivision
// flags). Only display copies are changed; searches and copies keep the captured bytes.

// Which controls a view keeps: one line of text keeps none; a header value keeps its tabs; a
// text view that shows lines keeps tabs and line breaks.
enum class KeptControls { none, tabs, tabsAndLineBreaks };

// Captured UTF-8 as text: U+FFFD for each malformed byte, and a byte order mark at the start kept
// as the character it is (a plain UTF-8 read would drop it unseen).
QString capturedText(std::string_view text);

// Captured UTF-8 read so, then made display-safe: one line unless `kept` keeps more.
QString displaySafeText(std::string_view text, KeptControls kept = KeptControls::none);

// The same in place: each such UTF-16 unit becomes one U+FFFD, so positions in the shown text are
// positions in the captured one (a selection copies what was captured).
void makeDisplaySafe(QString& text, KeptControls kept);

}  // namespace nimbra
