#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <openssl/ssl.h>

namespace nimbra::tls {

// Checks the certificate chain an upstream server presented on `connection` (a finished TLS
// client handshake) against the system's trusted roots: OpenSSL's default paths, so
// SSL_CERT_FILE and SSL_CERT_DIR are honoured. The purpose is TLS server and `name` must match
// (as a host name, or as an address when it is an IP literal). Nothing is fetched from the network.
bool evaluateUpstreamTrust(SSL* connection, std::string_view name);

// Loads the trusted roots now (the first check would otherwise), from the locations the
// environment names at this moment.
void loadSystemTrustStore();

// Whether the certificate the server presented on `connection` names `name` (as a host name, or
// as an address when it is an IP literal); no chain check. For a resumed session, whose chain
// was checked when it was first made.
bool peerCertificateNamesServer(SSL* connection, std::string_view name);

// The same check for a chain that another TLS stack received: the server's certificate first,
// then the certificates it sent along, each DER-encoded.
bool evaluateServerChainTrust(const std::vector<std::vector<std::uint8_t>>& derChain, std::string_view name);

}  // namespace nimbra::tls
