#include "engine/private/UpstreamConnectWait.h"

#include <utility>

#include "engine/DirectTCP.h"

namespace nimbra {

void awaitUpstreamConnect(asio::ip::tcp::socket& socket, std::function<bool()> wanted,
                          std::function<void(bool connected)> ended) {
  socket.async_wait(asio::socket_base::wait_write,
                    [&socket, wanted = std::move(wanted), ended = std::move(ended)](std::error_code error) mutable {
                      if (!wanted()) return;
                      if (error) return ended(false);
                      switch (DirectTCP::connectProgress(socket.native_handle())) {
                        case DirectTCP::ConnectProgress::underWay:
                          return awaitUpstreamConnect(socket, std::move(wanted), std::move(ended));
                        case DirectTCP::ConnectProgress::connected: return ended(true);
                        case DirectTCP::ConnectProgress::failed: return ended(false);
                      }
                    });
}

}  // namespace nimbra
