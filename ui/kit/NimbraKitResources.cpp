#include "ui/kit/NimbraKitResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initializeKitResources() { Q_INIT_RESOURCE(nimbra_kit_resources); }

namespace nimbra {

void ensureNimbraKitResources() {
  static const bool initialized = [] {
    initializeKitResources();
    return true;
  }();
  (void)initialized;
}

}  // namespace nimbra
