// certutil prints what a database holds, including text from certificates anyone can make:
// any bytes must parse without a crash, and a record always has a full fingerprint.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/trust/CertutilOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& nickname : nimbra::trust::nssNicknamesFromListing(text)) {
    if (nickname.empty()) std::abort();
  }
  for (const auto& record : nimbra::trust::nssCertificatesFromPrintout(text)) {
    if (record.sha256Fingerprint.size() != 64) std::abort();
  }
  return 0;
}
