#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include <QByteArray>
#include <QString>

#include "app/updater/PendingUpdate.h"

namespace nimbra {

// File work of the updater; blocking, so it runs on a worker thread.

struct StoredArchive {
  std::optional<PendingUpdate> pending;
  QString error;  // localized; empty on success
};

// Checks the signature over exactly `bytes` first; only a verified archive is written, as a new
// 0600 file in `folder` (created 0700), named after `version`.
StoredArchive storeVerifiedArchive(const QByteArray& bytes, const QString& version,
                                   const std::array<std::uint8_t, 64>& signature,
                                   const std::array<std::uint8_t, 32>& publicKey, const std::filesystem::path& folder);

// Reads the stored archive again, checks its size and signature once more (the file could have
// changed since), and puts exactly the verified bytes in place of `program`: a new file beside it
// with the program's permissions, synced, then renamed over it, so the program is never half
// written. The stored archive is removed either way. Returns an error text (not localized, for
// the system log) or nothing on success.
std::optional<std::string> installVerifiedArchive(const PendingUpdate& pending, const std::array<std::uint8_t, 32>& publicKey,
                                                  const std::filesystem::path& program);

// Removes what earlier runs left in the download folder.
void removeStoredArchives(const std::filesystem::path& folder);

}  // namespace nimbra
