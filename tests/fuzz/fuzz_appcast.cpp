// Update feeds come from the network: any bytes must parse or be refused without a crash, and the
// selection must cope with whatever items come out.
#include <cstddef>
#include <cstdint>

#include "app/updater/Appcast.h"
#include "app/updater/UpdateSelection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray document(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (const auto items = nimbra::parseAppcast(document)) {
    (void)nimbra::selectUpdate(*items, QStringLiteral("0.1.0"));
  }
  return 0;
}
