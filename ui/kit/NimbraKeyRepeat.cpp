#include "ui/kit/NimbraKeyRepeat.h"

#include <utility>

#include <QKeyEvent>

namespace nimbra {

void NimbraKeyRepeat::noteRelease(const QKeyEvent& release) {
  releasedKey_ = release.key();
  releasedAt_ = release.timestamp();
}

bool NimbraKeyRepeat::isRepeat(const QKeyEvent& press) {
  const int released = std::exchange(releasedKey_, 0);
  if (press.isAutoRepeat()) return true;
  if (released != press.key() || press.timestamp() == 0 || releasedAt_ == 0) return false;
  // The server's clock counts 32 bits of milliseconds and starts again from zero.
  const auto gap = static_cast<std::uint32_t>(press.timestamp() - releasedAt_);
  return gap <= static_cast<std::uint32_t>(kSplitRepeatGap.count());
}

}  // namespace nimbra
