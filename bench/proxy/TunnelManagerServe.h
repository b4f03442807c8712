#pragma once

namespace nimbra::bench {

// `serve --tunnel-manager`: runs capture the way the application does. The tunnel manager
// starts the proxy from the stored settings (the defaults store under XDG_CONFIG_HOME) and
// points the desktop proxy at it when the stored option says so. SIGINT or SIGTERM stop it the
// way the application quits: the desktop proxy is put back first, then the server stops.
// Prints "listening on 127.0.0.1:P" once capture runs. Returns the process exit status.
int serveThroughTunnelManager();

}  // namespace nimbra::bench
