#pragma once

namespace nimbra {

// Keeps the server's time on every key event a widget is given. While a screen reader listens,
// the toolkit's accessibility bridge takes each key from the window, asks the screen reader
// whether it wants it, and hands the window a copy once it answers: a copy without the time the
// server stamped on the key (NimbraKeyRepeat tells a held key's repeats by those times). The keys
// are noted as the window gets them, ahead of the bridge, and each copy is given its key's time.
// Cheap after the first call; the widgets that need the times call it when built.
void installNimbraKeyTimes();

}  // namespace nimbra
