#pragma once

#include <filesystem>

namespace nimbra {

// Where a store installation keeps its receipt: share/nimbra-zorve/receipt beside the bin folder
// that holds `program`. Only looked for, never read.
std::filesystem::path storeReceiptPath(const std::filesystem::path& program);

// The edition test: the store edition has a receipt file (a path whose last component is exactly
// "receipt", with a file there) or runs sandboxed (APP_SANDBOX_CONTAINER_ID or FLATPAK_ID set);
// everything else is the direct-download edition, the only one that updates itself.
bool isDirectDownloadEdition(const std::filesystem::path& storeReceipt, bool sandboxed);

}  // namespace nimbra
