// The trust helper runs as root and reads its certificate from a caller it cannot trust: any
// bytes must be refused or give exactly one PEM certificate, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/trust/SystemTrustHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string reason;
  const auto accepted = nimbra::trust::acceptedRootCertificatePem(input, &reason);
  if (accepted) {
    if (!accepted->starts_with("-----BEGIN CERTIFICATE-----\n")) std::abort();
    // What was accepted is accepted again unchanged.
    if (nimbra::trust::acceptedRootCertificatePem(*accepted, nullptr) != accepted) std::abort();
  } else if (reason.empty()) {
    std::abort();
  }
  return 0;
}
