#pragma once

#include <cstdint>
#include <string_view>

namespace nimbra {

// Where a proxy connection is in its life. ProxyConnectionMachine holds the one value and is the
// one place that changes it.
enum class ProxyConnectionState : std::uint8_t {
  accepted,               // nothing read yet
  readingHead,            // the client's first request head is incomplete
  lookingUp,              // the upstream host's addresses are being looked up
  connecting,             // one address after another is being connected
  confirmingConnect,      // the CONNECT's "200 Connection Established" is being written
  preparingInterception,  // the bridge of a decrypted CONNECT is being made
  relaying,               // bytes pass both ways: a CONNECT tunnel, or plain-HTTP exchanges
  intercepting,           // a decrypted CONNECT: TLS bytes pass through the bridge
  issuingCertificate,     // intercepting, while the client's handshake waits for a certificate
  closingAfterWrites,     // a decrypted connection ends once its last writes are out
  answering,              // the proxy's own error answer is being written
  lingering,              // the client has every answer; its last bytes are read and dropped
  closed,
};

std::string_view to_string(ProxyConnectionState state);

}  // namespace nimbra
