#include "app/updater/DirectDownloadEdition.h"

#include <system_error>

namespace nimbra {

std::filesystem::path storeReceiptPath(const std::filesystem::path& program) {
  return program.parent_path().parent_path() / "share" / "nimbra-zorve" / "receipt";
}

bool isDirectDownloadEdition(const std::filesystem::path& storeReceipt, bool sandboxed) {
  std::error_code error;
  if (storeReceipt.filename() == "receipt" && std::filesystem::exists(storeReceipt, error)) return false;
  return !sandboxed;
}

}  // namespace nimbra
