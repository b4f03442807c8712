#pragma once

namespace nimbra {

// Why the window was told something, for the notices whose cause can go away while they wait
// behind a card or show: such a notice is taken back once its cause is gone. `none` for every
// other notice: a failure that happened stays told until the user closes it.
enum class NoticeCause {
  none,
  // The capture file could not be read (one notice per distinct reason).
  captureFileUnreadable,
  // Capture runs, automatic set-up was asked for, and the desktop proxy does not point here.
  desktopProxyNotPointingHere,
};

}  // namespace nimbra
