#pragma once

namespace nimbra {

// Where the desktop's web and secure web proxies point, as the model compares them with the
// local proxy (127.0.0.1 and its port).
struct DesktopProxyStatus {
  bool httpPointsHere = false;   // the web proxy is on and names the local proxy
  bool httpsPointsHere = false;  // the same for the secure web proxy

  bool pointsAtLocalProxy() const { return httpPointsHere && httpsPointsHere; }

  friend bool operator==(const DesktopProxyStatus&, const DesktopProxyStatus&) = default;
};

}  // namespace nimbra
