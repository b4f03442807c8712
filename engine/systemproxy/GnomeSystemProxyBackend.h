#pragma once

#include "engine/systemproxy/SystemProxyBackend.h"

namespace nimbra {

// The GNOME desktop's proxy settings (GSettings "org.gnome.system.proxy" and its "http" and
// "https" children), read and written in process through GIO. GIO picks its settings backend
// from GSETTINGS_BACKEND on first use: dconf for the desktop, memory or keyfile in tests.
class GnomeSystemProxyBackend final : public SystemProxyBackend {
 public:
  static constexpr std::string_view kSchemaId = "org.gnome.system.proxy";
  static constexpr std::string_view kServiceName = "GNOME";

  // Whether the schema is installed; without it GIO would abort on first access.
  static bool isAvailable();

  std::string name() const override { return std::string(kServiceName); }
  std::optional<DesktopProxySettings> read() override;
  bool write(const DesktopProxySettings& settings) override;
};

}  // namespace nimbra
