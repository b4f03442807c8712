#include "tests/support/GSettingsStore.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <stdlib.h>

#include <string>

namespace nimbra::testing {

bool useGSettingsStore(std::string_view name) {
  const std::string requested(name);
  ::setenv("GSETTINGS_BACKEND", requested.c_str(), 1);
  const std::string_view expectedType = name == "memory"    ? "GMemorySettingsBackend"
                                        : name == "keyfile" ? "GKeyfileSettingsBackend"
                                                            : "";
  GSettingsBackend* store = g_settings_backend_get_default();
  const bool taken = !expectedType.empty() && std::string_view(G_OBJECT_TYPE_NAME(store)) == expectedType;
  g_object_unref(store);
  return taken;
}

}  // namespace nimbra::testing
