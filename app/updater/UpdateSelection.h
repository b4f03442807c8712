#pragma once

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include <QString>
#include <QUrl>

#include "app/updater/Appcast.h"
#include "app/updater/UpdateUserDriver.h"

namespace nimbra {

// The largest archive the updater downloads; the feed's length must not exceed it.
inline constexpr std::int64_t kMaximumArchiveBytes = 256LL * 1024 * 1024;

struct NoNewerVersion {};

// The newest version of the feed, newer than the running one, with everything needed to fetch
// and check its archive.
struct SelectedUpdate {
  UpdateOffer offer;
  QUrl archive;
  std::int64_t bytes = 0;
  std::array<std::uint8_t, 64> signature{};
};

// The newest version is unusable (a link that is not https, a missing or malformed signature or
// length); `message` is localized. An older usable item is not offered in its place: a broken
// feed is reported, not quietly worked around.
struct UnusableUpdate {
  QString message;
};

using UpdateSelection = std::variant<NoNewerVersion, SelectedUpdate, UnusableUpdate>;

// Items whose enclosure or version is missing or unreadable are skipped; among the rest the
// highest version wins (the first of equal ones), when it is newer than `currentVersion`.
UpdateSelection selectUpdate(const std::vector<AppcastItem>& items, const QString& currentVersion);

}  // namespace nimbra
