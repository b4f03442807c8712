#include "engine/systemproxy/GnomeSystemProxyBackend.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <cstdint>
#include <string>
#include <vector>

namespace nimbra {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using SettingsPointer = std::unique_ptr<GSettings, GObjectUnref>;
using StorePointer = std::unique_ptr<GSettingsBackend, GObjectUnref>;

struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
struct StrvDeleter {
  void operator()(gchar** list) const { g_strfreev(list); }
};

constexpr std::int64_t kLargestPort = 65535;

bool schemaInstalled(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
  if (schema == nullptr) return false;
  g_settings_schema_unref(schema);
  return true;
}

// The settings store to read and write through, as it is now. GIO's shared keyfile store keeps what
// it once read and learns of other programs' changes only from a file monitor, whose events need
// a running GLib main loop; in a process without one (the proxy run from the command line) it
// would show a proxy the user has changed since as still pointing at us, and writing through it
// would put its old values back over the user's. A keyfile store opened for each use reads the
// file afresh. The desktop's dconf store reads the current values itself.
StorePointer currentStore() {
  StorePointer shared(g_settings_backend_get_default());
  if (std::string_view(G_OBJECT_TYPE_NAME(shared.get())) != "GKeyfileSettingsBackend") return shared;
  // Where GIO's own keyfile store keeps the values: the same file, root and group.
  std::unique_ptr<gchar, GFreeDeleter> file(
      g_build_filename(g_get_user_config_dir(), "glib-2.0", "settings", "keyfile", nullptr));
  return StorePointer(g_keyfile_settings_backend_new(file.get(), "/", nullptr));
}

SettingsPointer openSettings(GSettingsBackend* store, const std::string& id) {
  if (!schemaInstalled(id.c_str())) return nullptr;
  return SettingsPointer(g_settings_new_with_backend(id.c_str(), store));
}

std::string stringValue(GSettings* settings, const char* key) {
  std::unique_ptr<gchar, GFreeDeleter> value(g_settings_get_string(settings, key));
  return value ? std::string(value.get()) : std::string();
}

DesktopProxyEndpoint readEndpoint(GSettings* settings) {
  return {stringValue(settings, "host"), g_settings_get_int(settings, "port")};
}

// Writes only what differs, so an unchanged key keeps whatever layer it came from.
bool writeEndpoint(GSettings* settings, const DesktopProxyEndpoint& endpoint) {
  bool written = true;
  if (stringValue(settings, "host") != endpoint.host) {
    written = g_settings_set_string(settings, "host", endpoint.host.c_str()) && written;
  }
  // The schema limits the port to 0...65535; a value outside would make GIO abort the process.
  const gint port = static_cast<gint>(std::clamp<std::int64_t>(endpoint.port, 0, kLargestPort));
  if (g_settings_get_int(settings, "port") != port) {
    written = g_settings_set_int(settings, "port", port) && written;
  }
  return written;
}

bool writeMode(GSettings* settings, DesktopProxyMode mode) {
  const std::string name(to_string(mode));
  if (stringValue(settings, "mode") == name) return true;
  return g_settings_set_string(settings, "mode", name.c_str());
}

}  // namespace

bool GnomeSystemProxyBackend::isAvailable() {
  if (!schemaInstalled(std::string(kSchemaId).c_str())) return false;
  // Without a settings store GIO falls back to keeping values in this process only: nothing
  // else would ever see a proxy written there. Asked for by name (tests), it is fine.
  const char* requested = std::getenv("GSETTINGS_BACKEND");
  if (requested != nullptr && std::string_view(requested) == "memory") return true;
  GSettingsBackend* backend = g_settings_backend_get_default();
  const bool memoryOnly = std::string_view(G_OBJECT_TYPE_NAME(backend)) == "GMemorySettingsBackend";
  g_object_unref(backend);
  return !memoryOnly;
}

std::optional<DesktopProxySettings> GnomeSystemProxyBackend::read() {
  const std::string id(kSchemaId);
  const auto store = currentStore();
  auto root = openSettings(store.get(), id);
  auto http = openSettings(store.get(), id + ".http");
  auto https = openSettings(store.get(), id + ".https");
  if (!root || !http || !https) return std::nullopt;

  DesktopProxySettings settings;
  settings.mode = desktopProxyModeFromString(stringValue(root.get(), "mode")).value_or(DesktopProxyMode::none);
  settings.http = readEndpoint(http.get());
  settings.https = readEndpoint(https.get());
  std::unique_ptr<gchar*, StrvDeleter> hosts(g_settings_get_strv(root.get(), "ignore-hosts"));
  for (gchar** host = hosts.get(); host != nullptr && *host != nullptr; ++host) settings.ignoreHosts.emplace_back(*host);
  return settings;
}

bool GnomeSystemProxyBackend::write(const DesktopProxySettings& settings) {
  const std::string id(kSchemaId);
  const auto store = currentStore();
  auto root = openSettings(store.get(), id);
  auto http = openSettings(store.get(), id + ".http");
  auto https = openSettings(store.get(), id + ".https");
  if (!root || !http || !https) return false;

  // Programs that watch the settings act on the mode: switch it off before touching the hosts,
  // and switch it on only after the hosts are in place, so nobody sees a half-written proxy.
  bool written = true;
  if (settings.mode != DesktopProxyMode::manual) written = writeMode(root.get(), settings.mode) && written;
  written = writeEndpoint(http.get(), settings.http) && written;
  written = writeEndpoint(https.get(), settings.https) && written;

  std::vector<const gchar*> hosts;
  for (const auto& host : settings.ignoreHosts) hosts.push_back(host.c_str());
  hosts.push_back(nullptr);
  std::unique_ptr<gchar*, StrvDeleter> current(g_settings_get_strv(root.get(), "ignore-hosts"));
  std::vector<std::string> currentHosts;
  for (gchar** host = current.get(); host != nullptr && *host != nullptr; ++host) currentHosts.emplace_back(*host);
  if (currentHosts != settings.ignoreHosts) {
    written = g_settings_set_strv(root.get(), "ignore-hosts", hosts.data()) && written;
  }

  if (settings.mode == DesktopProxyMode::manual) written = writeMode(root.get(), settings.mode) && written;
  // A keyfile store has written its file by now; the shared store (dconf) writes through its
  // service, and this waits for it.
  g_settings_sync();
  return written;
}

}  // namespace nimbra
