#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/systemproxy/SystemProxyBackend.h"

namespace nimbra {

// Reads and changes the desktop's proxy settings so that browsers reach the local proxy while
// capture runs, and puts the user's own settings back afterwards. It keeps no state of its own
// besides the stored backup and flags in the user defaults.
//
// Every desktop proxy backend present counts as one network service. Without one (or in the
// store edition) the system proxy cannot be changed at all, and every changing operation
// returns at once.
class SystemProxyConfigurator {
 public:
  struct EndpointStatus {
    bool isEnabled = false;
    std::optional<std::string> host;
    std::optional<std::int64_t> port;
    bool matchesNimbra = false;

    friend bool operator==(const EndpointStatus&, const EndpointStatus&) = default;
  };

  struct Status {
    EndpointStatus http;
    EndpointStatus https;

    // Both the web proxy and the secure web proxy point at the local proxy.
    bool pointsAtLocalProxy() const { return http.matchesNimbra && https.matchesNimbra; }
    friend bool operator==(const Status&, const Status&) = default;
  };

  // One service's settings before the first change. `mode` keeps the desktop's own mode
  // (for instance an auto-configuration) so that it comes back exactly.
  struct ServiceSnapshot {
    std::string name;
    bool httpEnabled = false;
    std::string httpHost;
    std::int64_t httpPort = 0;
    bool httpsEnabled = false;
    std::string httpsHost;
    std::int64_t httpsPort = 0;
    std::vector<std::string> bypassDomains;
    std::optional<std::string> mode;

    friend bool operator==(const ServiceSnapshot&, const ServiceSnapshot&) = default;
  };

  struct Snapshot {
    std::vector<ServiceSnapshot> services;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };

  // Why an apply did not point the desktop at the local proxy.
  enum class ApplyFailure {
    storeEdition,     // the store edition may not change the desktop's settings
    noBackend,        // no desktop proxy settings that could be changed
    backupNotStored,  // the backup of the user's settings could not be written: nothing was changed
    notApplied,       // the settings were written but do not point at the local proxy
  };

  struct ApplyResult {
    bool success = false;
    std::optional<std::string> message;  // localized
    std::optional<ApplyFailure> failure;
  };

  using BackendDiscovery = std::function<SystemProxyBackends()>;

  static constexpr std::string_view kBackupKey = "Nimbra.systemProxyBackup";
  static constexpr std::string_view kDirtyKey = "Nimbra.systemProxyDirty";
  static constexpr std::string_view kAppliedKey = "Nimbra.systemProxyApplied";
  static constexpr std::string_view kManagedServicesKey = "Nimbra.systemProxyManagedServices";
  // Where the last apply pointed the proxies ("host:port"): restoring and the backup's
  // freshness are judged against it even after the port setting changed.
  static constexpr std::string_view kTargetKey = "Nimbra.systemProxyTarget";

  // --- Reading ---

  // The store edition (sandboxed or Flatpak) may not touch the desktop's settings.
  static bool isStoreEdition();
  static bool canModifySystemProxy();
  // What the primary backend's web and secure web proxies point at, compared with host:port.
  static Status status(std::string_view host, std::uint16_t port);
  static std::vector<std::string> listNetworkServices();
  static bool isVPNLikeService(std::string_view name);
  // May be empty: with no backend there is nothing to change.
  static std::vector<std::string> nonVPNNetworkServices();
  static std::optional<ServiceSnapshot> snapshotService(std::string_view name);

  // --- Changing ---

  // Points both proxies of every non-VPN service at host:port after taking a backup. There is
  // no administrator path: the desktop's settings belong to the user, so `administratorOnly`
  // changes nothing. A backup (or the flags that say it is to be restored) that cannot be written
  // to the settings file leaves the desktop as it was before: putting the user's settings back
  // after a crash depends on them.
  static ApplyResult apply(std::string_view host, std::uint16_t port, bool administratorOnly = false);
  static void restoreBackup();
  static void clearStoredState();
  static void turnOffManagedServices();
  static void disableIfOurs(std::string_view host, std::uint16_t port);

  static std::optional<std::string> lastErrorMessage();

  // --- Encoding of the stored backup ---
  static std::string encodeSnapshot(const Snapshot& snapshot);
  static std::optional<Snapshot> decodeSnapshot(std::string_view json);

  // The backends present on this machine; tests replace the discovery. An empty function
  // restores the default (GNOME when its schema is installed).
  static void setBackendDiscovery(BackendDiscovery discovery);
  static SystemProxyBackends backends();
};

}  // namespace nimbra
