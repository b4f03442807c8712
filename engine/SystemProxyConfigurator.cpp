#include "engine/SystemProxyConfigurator.h"

#include <array>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>

#include "localization/Localization.h"
#include "engine/systemproxy/GnomeSystemProxyBackend.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace nimbra {
namespace {

constexpr std::array<std::string_view, 2> kStoreEditionMarkers = {"APP_SANDBOX_CONTAINER_ID", "FLATPAK_ID"};
constexpr std::array<std::string_view, 7> kVPNNameFragments = {"vpn",   "tunnel", "shadowrocket", "clash",
                                                               "surge", "wireguard", "openvpn"};
// Local names and link-local addresses never go through the proxy while capture runs.
constexpr std::array<std::string_view, 4> kBypassDomains = {"127.0.0.1", "localhost", "*.local", "169.254.0.0/16"};

constexpr std::string_view kStoreEditionMessage = localizationKey("当前为沙盒版，无法自动修改系统代理。");
constexpr std::string_view kNoBackendMessage = localizationKey("未找到可修改的桌面代理设置，无法自动修改系统代理。");
constexpr std::string_view kNotAppliedMessage = localizationKey("桌面代理设置未生效，系统代理未写入。");
constexpr std::string_view kBackupNotStoredMessage = localizationKey("无法保存桌面代理设置的备份，系统代理未写入。");

std::mutex gMutex;
SystemProxyConfigurator::BackendDiscovery gDiscovery;
std::optional<std::string> gLastErrorMessage;

void setLastErrorMessage(std::optional<std::string> message) {
  std::lock_guard lock(gMutex);
  gLastErrorMessage = std::move(message);
}

SystemProxyBackends defaultBackends() {
  SystemProxyBackends found;
  if (GnomeSystemProxyBackend::isAvailable()) found.push_back(std::make_shared<GnomeSystemProxyBackend>());
  return found;
}

std::shared_ptr<SystemProxyBackend> backendNamed(const SystemProxyBackends& backends, std::string_view name) {
  for (const auto& backend : backends) {
    if (backend->name() == name) return backend;
  }
  return nullptr;
}

struct ProxyTarget {
  std::string host;
  std::uint16_t port = 0;
};

SystemProxyConfigurator::EndpointStatus endpointStatus(DesktopProxyMode mode, const DesktopProxyEndpoint& endpoint,
                                                       std::string_view host, std::uint16_t port) {
  SystemProxyConfigurator::EndpointStatus status;
  // A desktop in manual mode uses a scheme's proxy exactly when a host is set for it.
  status.isEnabled = mode == DesktopProxyMode::manual && !endpoint.host.empty();
  status.host = endpoint.host;
  status.port = endpoint.port;
  status.matchesNimbra = status.isEnabled && endpoint.host == host && endpoint.port == port;
  return status;
}

SystemProxyConfigurator::Status statusOf(const DesktopProxySettings& settings, std::string_view host,
                                         std::uint16_t port) {
  return {endpointStatus(settings.mode, settings.http, host, port),
          endpointStatus(settings.mode, settings.https, host, port)};
}

bool pointsAt(const DesktopProxySettings& settings, const ProxyTarget& target) {
  return statusOf(settings, target.host, target.port).pointsAtLocalProxy();
}

std::optional<ProxyTarget> storedTarget() {
  const auto text = UserDefaults::standard().stringValue(SystemProxyConfigurator::kTargetKey);
  if (!text) return std::nullopt;
  const auto colon = text->rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  const std::string portText = text->substr(colon + 1);
  if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const long port = std::strtol(portText.c_str(), nullptr, 10);
  if (port < 1 || port > 65535) return std::nullopt;
  return ProxyTarget{text->substr(0, colon), static_cast<std::uint16_t>(port)};
}

// Stores a group of values with one write of the settings file, on disk before this returns:
// putting the desktop settings back after a crash depends on them. False, with none of them
// kept, when the file could not be written.
bool storeTogether(const std::function<void(UserDefaults&)>& changes) {
  return UserDefaults::standard().storeTogether(changes);
}

// The bookkeeping flags are the program's own: a flag is stored only when it differs from what the
// file reads as (absent reads as false), so a run that changed nothing leaves the file as it was.
void storeFlag(UserDefaults& defaults, std::string_view key, bool value) {
  if (defaults.boolValue(key).value_or(false) != value) defaults.set(key, value);
}

bool storeFlags(bool value) {
  return storeTogether([value](UserDefaults& defaults) {
    storeFlag(defaults, SystemProxyConfigurator::kDirtyKey, value);
    storeFlag(defaults, SystemProxyConfigurator::kAppliedKey, value);
  });
}

SystemProxyConfigurator::ApplyResult backupNotStored() {
  std::string message = localized(kBackupNotStoredMessage);
  setLastErrorMessage(message);
  return {false, std::move(message), SystemProxyConfigurator::ApplyFailure::backupNotStored};
}

bool anyServicePointsAt(const SystemProxyBackends& backends, const std::vector<std::string>& services,
                        const ProxyTarget& target) {
  for (const auto& name : services) {
    const auto backend = backendNamed(backends, name);
    if (!backend) continue;
    const auto settings = backend->read();
    if (settings && pointsAt(*settings, target)) return true;
  }
  return false;
}

// Switches the given services' proxies off. With targets, only a service that still points at
// one of them is touched: anything else is the user's own setting.
void turnOff(const std::vector<std::string>& services, const std::vector<ProxyTarget>& onlyWhenPointingAt) {
  const auto backends = SystemProxyConfigurator::backends();
  for (const auto& name : services) {
    const auto backend = backendNamed(backends, name);
    if (!backend) continue;
    auto settings = backend->read();
    if (!settings || settings->mode != DesktopProxyMode::manual) continue;
    if (!onlyWhenPointingAt.empty()) {
      bool ours = false;
      for (const auto& target : onlyWhenPointingAt) ours = ours || pointsAt(*settings, target);
      if (!ours) continue;
    }
    settings->mode = DesktopProxyMode::none;
    backend->write(*settings);
  }
}

std::vector<std::string> managedServices() {
  auto services = UserDefaults::standard().stringListValue(SystemProxyConfigurator::kManagedServicesKey);
  if (services && !services->empty()) return *services;
  return SystemProxyConfigurator::nonVPNNetworkServices();
}

DesktopProxySettings settingsFromSnapshot(const SystemProxyConfigurator::ServiceSnapshot& snapshot) {
  DesktopProxySettings settings;
  const auto mode = snapshot.mode ? desktopProxyModeFromString(*snapshot.mode) : std::nullopt;
  settings.mode = mode.value_or(snapshot.httpEnabled || snapshot.httpsEnabled ? DesktopProxyMode::manual
                                                                             : DesktopProxyMode::none);
  // The hosts come back even for a proxy that was off: they are the user's, and ours must not
  // stay behind in their settings.
  settings.http = {snapshot.httpHost, snapshot.httpPort};
  settings.https = {snapshot.httpsHost, snapshot.httpsPort};
  settings.ignoreHosts = snapshot.bypassDomains;
  return settings;
}

}  // namespace

bool SystemProxyConfigurator::isStoreEdition() {
  for (const auto marker : kStoreEditionMarkers) {
    if (std::getenv(std::string(marker).c_str()) != nullptr) return true;
  }
  return false;
}

bool SystemProxyConfigurator::canModifySystemProxy() {
  return !isStoreEdition() && !nonVPNNetworkServices().empty();
}

void SystemProxyConfigurator::setBackendDiscovery(BackendDiscovery discovery) {
  std::lock_guard lock(gMutex);
  gDiscovery = std::move(discovery);
}

SystemProxyBackends SystemProxyConfigurator::backends() {
  BackendDiscovery discovery;
  {
    std::lock_guard lock(gMutex);
    discovery = gDiscovery;
  }
  return discovery ? discovery() : defaultBackends();
}

SystemProxyConfigurator::Status SystemProxyConfigurator::status(std::string_view host, std::uint16_t port) {
  const auto found = backends();
  for (const auto& backend : found) {
    if (isVPNLikeService(backend->name())) continue;
    if (const auto settings = backend->read()) return statusOf(*settings, host, port);
    break;
  }
  return {};
}

std::vector<std::string> SystemProxyConfigurator::listNetworkServices() {
  std::vector<std::string> names;
  for (const auto& backend : backends()) names.push_back(backend->name());
  return names;
}

bool SystemProxyConfigurator::isVPNLikeService(std::string_view name) {
  const std::string lowered = asciiLowercased(name);
  for (const auto fragment : kVPNNameFragments) {
    if (lowered.find(fragment) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> SystemProxyConfigurator::nonVPNNetworkServices() {
  std::vector<std::string> services;
  for (auto& name : listNetworkServices()) {
    if (!isVPNLikeService(name)) services.push_back(std::move(name));
  }
  return services;
}

std::optional<SystemProxyConfigurator::ServiceSnapshot> SystemProxyConfigurator::snapshotService(
    std::string_view name) {
  const auto backend = backendNamed(backends(), name);
  if (!backend) return std::nullopt;
  const auto settings = backend->read();
  if (!settings) return std::nullopt;
  const auto status = statusOf(*settings, "", 0);
  ServiceSnapshot snapshot;
  snapshot.name = std::string(name);
  snapshot.httpEnabled = status.http.isEnabled;
  snapshot.httpHost = settings->http.host;
  snapshot.httpPort = settings->http.port;
  snapshot.httpsEnabled = status.https.isEnabled;
  snapshot.httpsHost = settings->https.host;
  snapshot.httpsPort = settings->https.port;
  snapshot.bypassDomains = settings->ignoreHosts;
  snapshot.mode = std::string(to_string(settings->mode));
  return snapshot;
}

SystemProxyConfigurator::ApplyResult SystemProxyConfigurator::apply(std::string_view host, std::uint16_t port,
                                                                    bool /*administratorOnly*/) {
  const auto services = isStoreEdition() ? std::vector<std::string>{} : nonVPNNetworkServices();
  if (services.empty()) {
    const bool storeEdition = isStoreEdition();
    std::string message = localized(storeEdition ? kStoreEditionMessage : kNoBackendMessage);
    setLastErrorMessage(message);
    return {false, std::move(message), storeEdition ? ApplyFailure::storeEdition : ApplyFailure::noBackend};
  }
  setLastErrorMessage(std::nullopt);
  auto& defaults = UserDefaults::standard();
  const auto found = backends();

  // A stored backup is kept only while an earlier apply that was never undone is still in
  // place; once the user changed the settings themselves, theirs are the ones to come back.
  bool keepBackup = false;
  if (defaults.dataValue(kBackupKey)) {
    const auto target = storedTarget();
    keepBackup = target && anyServicePointsAt(found, services, *target);
  }
  std::optional<std::string> backup;
  if (!keepBackup) {
    Snapshot snapshot;
    for (const auto& name : services) {
      if (auto service = snapshotService(name)) snapshot.services.push_back(std::move(*service));
    }
    backup = encodeSnapshot(snapshot);
  }
  const bool backupStored = storeTogether([&](UserDefaults& store) {
    if (backup) store.set(kBackupKey, DefaultsData(backup->begin(), backup->end()));
    store.set(kManagedServicesKey, services);
    store.set(kTargetKey, std::string(host) + ":" + std::to_string(port));
  });
  if (!backupStored) return backupNotStored();

  for (const auto& name : services) {
    const auto backend = backendNamed(found, name);
    if (!backend) continue;
    auto settings = backend->read();
    if (!settings) continue;
    settings->mode = DesktopProxyMode::manual;
    settings->http = {std::string(host), port};
    settings->https = {std::string(host), port};
    settings->ignoreHosts.assign(kBypassDomains.begin(), kBypassDomains.end());
    backend->write(*settings);
  }

  const bool applied = status(host, port).pointsAtLocalProxy();
  if (!storeFlags(applied) && applied) {
    // Without the flags on disk, a crash would leave our proxy in place and the backup unused.
    restoreBackup();
    return backupNotStored();
  }
  if (applied) return {true, std::nullopt, std::nullopt};
  std::string message = localized(kNotAppliedMessage);
  setLastErrorMessage(message);
  return {false, std::move(message), ApplyFailure::notApplied};
}

void SystemProxyConfigurator::restoreBackup() {
  if (!canModifySystemProxy()) return;
  const auto data = UserDefaults::standard().dataValue(kBackupKey);
  const auto snapshot = data ? decodeSnapshot(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()))
                             : std::nullopt;
  const auto target = storedTarget();
  if (!snapshot) {
    turnOff(managedServices(), target ? std::vector<ProxyTarget>{*target} : std::vector<ProxyTarget>{});
    clearStoredState();
    return;
  }
  const auto found = backends();
  for (const auto& service : snapshot->services) {
    const auto backend = backendNamed(found, service.name);
    if (!backend) continue;
    // Only while the settings are still ours: a change the user made since wins over the backup.
    if (target) {
      const auto current = backend->read();
      if (!current || !pointsAt(*current, *target)) continue;
    }
    backend->write(settingsFromSnapshot(service));
  }
  clearStoredState();
}

void SystemProxyConfigurator::clearStoredState() {
  storeTogether([](UserDefaults& defaults) {
    defaults.remove(kBackupKey);
    defaults.remove(kAppliedKey);
    defaults.remove(kManagedServicesKey);
    defaults.remove(kTargetKey);
    storeFlag(defaults, kDirtyKey, false);
  });
}

void SystemProxyConfigurator::turnOffManagedServices() {
  if (!canModifySystemProxy()) return;
  turnOff(managedServices(), {});
}

void SystemProxyConfigurator::disableIfOurs(std::string_view host, std::uint16_t port) {
  if (!canModifySystemProxy()) return;
  auto& defaults = UserDefaults::standard();
  std::vector<ProxyTarget> ours{{std::string(host), port}};
  if (const auto target = storedTarget()) ours.push_back(*target);
  const auto pointsAtUs = [&] {
    const auto found = backends();
    const auto services = nonVPNNetworkServices();
    for (const auto& target : ours) {
      if (anyServicePointsAt(found, services, target)) return true;
    }
    return false;
  };

  if (!pointsAtUs()) {
    // The user's own settings are in place; a backup from before them must never be written
    // back over them later.
    if (defaults.dataValue(kBackupKey)) {
      clearStoredState();
    } else {
      storeFlags(false);
    }
    return;
  }

  if (defaults.boolValue(kDirtyKey).value_or(false) && defaults.dataValue(kBackupKey)) {
    restoreBackup();
  } else {
    turnOff(managedServices(), ours);
    turnOff(nonVPNNetworkServices(), ours);
    storeFlags(false);
  }

  // A backup that itself pointed at us (or a service that refused the write) must still not
  // leave the browsers talking to a proxy that is going away.
  if (pointsAtUs()) {
    turnOff(nonVPNNetworkServices(), ours);
    storeFlags(false);
  }
}

std::optional<std::string> SystemProxyConfigurator::lastErrorMessage() {
  std::lock_guard lock(gMutex);
  return gLastErrorMessage;
}

std::string SystemProxyConfigurator::encodeSnapshot(const Snapshot& snapshot) {
  nlohmann::json services = nlohmann::json::array();
  for (const auto& service : snapshot.services) {
    nlohmann::json object = {
        {"name", service.name},           {"httpEnabled", service.httpEnabled},
        {"httpHost", service.httpHost},   {"httpPort", service.httpPort},
        {"httpsEnabled", service.httpsEnabled}, {"httpsHost", service.httpsHost},
        {"httpsPort", service.httpsPort}, {"bypassDomains", service.bypassDomains},
    };
    if (service.mode) object["mode"] = *service.mode;
    services.push_back(std::move(object));
  }
  return nlohmann::json{{"services", std::move(services)}}.dump();
}

std::optional<SystemProxyConfigurator::Snapshot> SystemProxyConfigurator::decodeSnapshot(std::string_view json) {
  const auto root = nlohmann::json::parse(json, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  const auto services = root.find("services");
  if (services == root.end() || !services->is_array()) return std::nullopt;

  Snapshot snapshot;
  for (const auto& object : *services) {
    if (!object.is_object()) return std::nullopt;
    const auto text = [&](const char* key) -> const nlohmann::json* {
      const auto it = object.find(key);
      return it != object.end() && it->is_string() ? &*it : nullptr;
    };
    const auto flag = [&](const char* key) -> const nlohmann::json* {
      const auto it = object.find(key);
      return it != object.end() && it->is_boolean() ? &*it : nullptr;
    };
    const auto integer = [&](const char* key) -> const nlohmann::json* {
      const auto it = object.find(key);
      return it != object.end() && it->is_number_integer() ? &*it : nullptr;
    };
    const auto* name = text("name");
    const auto* httpEnabled = flag("httpEnabled");
    const auto* httpHost = text("httpHost");
    const auto* httpPort = integer("httpPort");
    const auto* httpsEnabled = flag("httpsEnabled");
    const auto* httpsHost = text("httpsHost");
    const auto* httpsPort = integer("httpsPort");
    const auto domains = object.find("bypassDomains");
    if (!name || !httpEnabled || !httpHost || !httpPort || !httpsEnabled || !httpsHost || !httpsPort ||
        domains == object.end() || !domains->is_array()) {
      return std::nullopt;
    }
    ServiceSnapshot service;
    service.name = name->get<std::string>();
    service.httpEnabled = httpEnabled->get<bool>();
    service.httpHost = httpHost->get<std::string>();
    service.httpPort = httpPort->get<std::int64_t>();
    service.httpsEnabled = httpsEnabled->get<bool>();
    service.httpsHost = httpsHost->get<std::string>();
    service.httpsPort = httpsPort->get<std::int64_t>();
    for (const auto& domain : *domains) {
      if (!domain.is_string()) return std::nullopt;
      service.bypassDomains.push_back(domain.get<std::string>());
    }
    if (const auto* mode = text("mode")) service.mode = mode->get<std::string>();
    snapshot.services.push_back(std::move(service));
  }
  return snapshot;
}

}  // namespace nimbra
