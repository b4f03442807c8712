#pragma once

#include <chrono>
#include <cstdint>

class QKeyEvent;

namespace nimbra {

// Tells the repeats of a key held down from the user's own presses. The desktop repeats a held key
// as a release and a press that its server stamps with the same time (a millisecond or two apart
// at most). The toolkit marks the pair as a repeat only when the press is already waiting while it
// handles the release; at a busy moment it is not, and the pair reaches the window as the key let
// go and pressed anew. A press of the key just let go, stamped within kSplitRepeatGap of the
// release, is such a pair: no hand lets go of a key and presses it again that fast (a quick second
// press comes 30 ms or more after). The times are the server's, so however late the window gets
// the pair, and however far apart, it is still told from two presses. A key event without a server
// time (one the program makes) is taken as it is marked.
class NimbraKeyRepeat {
 public:
  static constexpr std::chrono::milliseconds kSplitRepeatGap{10};

  // Takes note of a key release the widget was given.
  void noteRelease(const QKeyEvent& release);
  // Whether `press` repeats a key held down: marked as a repeat, or following at once the release
  // of the same key. Every press the widget is given goes through it.
  bool isRepeat(const QKeyEvent& press);

 private:
  int releasedKey_ = 0;
  std::uint64_t releasedAt_ = 0;
};

}  // namespace nimbra
