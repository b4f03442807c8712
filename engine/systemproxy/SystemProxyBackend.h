#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra {

// How a desktop routes its traffic: directly, through the proxies it names, or through a
// proxy auto-configuration address.
enum class DesktopProxyMode { none, manual, automatic };

std::string_view to_string(DesktopProxyMode mode);
std::optional<DesktopProxyMode> desktopProxyModeFromString(std::string_view name);

struct DesktopProxyEndpoint {
  std::string host;
  std::int64_t port = 0;

  friend bool operator==(const DesktopProxyEndpoint&, const DesktopProxyEndpoint&) = default;
};

// Everything of one desktop's proxy settings that capture changes and later puts back. The
// whole record is read and written at once, so putting it back restores the user's own mode
// and hosts, not only an on/off state.
struct DesktopProxySettings {
  DesktopProxyMode mode = DesktopProxyMode::none;
  DesktopProxyEndpoint http;
  DesktopProxyEndpoint https;
  std::vector<std::string> ignoreHosts;

  friend bool operator==(const DesktopProxySettings&, const DesktopProxySettings&) = default;
};

// One desktop's proxy settings store. Each backend present on the machine is one "network
// service" of the system proxy, named after its desktop.
class SystemProxyBackend {
 public:
  virtual ~SystemProxyBackend() = default;

  virtual std::string name() const = 0;

  // The current settings; nothing when the store cannot be read.
  virtual std::optional<DesktopProxySettings> read() = 0;

  // Writes the settings and waits until they reached the store, so other programs see them;
  // false when a value could not be written.
  virtual bool write(const DesktopProxySettings& settings) = 0;
};

using SystemProxyBackends = std::vector<std::shared_ptr<SystemProxyBackend>>;

}  // namespace nimbra
