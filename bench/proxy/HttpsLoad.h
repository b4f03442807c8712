#pragma once

#include <filesystem>

namespace nimbra::bench {

// Gives this process a root certificate authority that lives in memory only, so bench runs never
// create or read the desktop keyring's item.
void useEphemeralRootCertificateStore();

// The HTTPS part of "load": GET of 1 KiB over a new TLS connection per request, `connections` at
// once, directly to a local nginx with TLS and through the proxy decrypting (and through mitmdump
// when installed); then single requests for a host whose certificate must be issued first against
// one whose certificate is cached. `root` holds the bench's files (www/small.bin among them).
void runHttpsLoad(const std::filesystem::path& root, int connections, double seconds);

}  // namespace nimbra::bench
