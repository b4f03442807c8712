#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nimbra {

// The TLS interception of one decrypted connection as the proxy connection drives it: TLS bytes
// of either side in, TLS bytes for either side out, all in memory. The decrypted plaintext goes to
// the capture side from inside the feeds, as the session hands it out. (NBLocalMITMBridge is the
// real one; the connection's tests use stand-ins.)
class InterceptionBridge {
 public:
  virtual ~InterceptionBridge() = default;

  virtual void receiveClientData(std::span<const std::uint8_t> data) = 0;
  virtual void receiveServerData(std::span<const std::uint8_t> data) = 0;
  virtual std::vector<std::uint8_t> drainClientOutput() = 0;
  virtual std::vector<std::uint8_t> drainServerOutput() = 0;
  // Decrypted bytes from the client (or from the server) not yet passed on, for backpressure.
  virtual std::size_t pendingPlaintext(bool fromClient) const = 0;
  // Failed for good: it will never produce output again.
  virtual bool hasFailed() const = 0;
  // The server name whose certificate the client's handshake waits for, after a client feed; the
  // owner issues it off its thread and then calls `resumeClientHandshake`.
  virtual std::optional<std::string> pendingCertificate() const = 0;
  virtual void resumeClientHandshake() = 0;
};

}  // namespace nimbra
