// Feeds arbitrary bytes to an interception session as if a client (and then a server) sent them:
// the session must refuse or fail cleanly, never read out of bounds or leak. The session knows its
// origin's port, so upstream sessions are looked up and kept; hellos offering tickets go through
// the ticket keys; and half the inputs let a hello wait for its certificate, as the proxy does.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/tls/RootCertificateAuthority.h"
#include "engine/tls/TlsInterceptionSession.h"
#include "tests/engine/tls/InMemoryRootCertificateStore.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string folder = "/tmp/nimbra-fuzz-tls-XXXXXX";
  if (!::mkdtemp(folder.data())) return 0;
  nimbra::tls::setRootCertificateSecretStore(std::make_shared<nimbra::tls::testing::InMemoryRootCertificateStore>());
  nb_tls_mitm_prepare_ca(folder.c_str(), nullptr, 0);
  return 0;
}

namespace {
void ignorePlaintext(void*, int, const std::uint8_t*, std::uint32_t) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  nb_tls_mitm_session_t* session = nb_tls_mitm_session_create_for_origin("fuzz.test", 443, ignorePlaintext, nullptr);
  if (!session) return 0;
  // The first byte picks the feed size (so records split across feeds are covered too) and, with
  // its top bit, whether certificates for new server names are waited for.
  const std::size_t piece = 1 + data[0] % 64;
  nb_tls_mitm_session_defer_certificate_issue(session, (data[0] & 0x80) != 0);
  // Bytes after the first 0xFF 0x00 pair go to the server side.
  std::size_t split = size;
  for (std::size_t i = 1; i + 1 < size; ++i) {
    if (data[i] == 0xFF && data[i + 1] == 0x00) {
      split = i;
      break;
    }
  }
  std::size_t length = 0;
  for (std::size_t i = 1; i < split; i += piece) {
    nb_tls_mitm_session_feed_client(session, data + i, std::min(piece, split - i));
    // The owner would issue the certificate elsewhere first; here the handshake simply goes on.
    if (nb_tls_mitm_session_pending_certificate(session)) nb_tls_mitm_session_resume_client(session);
    if (nb_tls_mitm_session_peek_client_output(session, &length)) nb_tls_mitm_session_consume_client_output(session, length);
  }
  for (std::size_t i = split + 2; i < size; i += piece) {
    nb_tls_mitm_session_feed_server(session, data + i, std::min(piece, size - i));
    if (nb_tls_mitm_session_peek_server_output(session, &length)) nb_tls_mitm_session_consume_server_output(session, length);
  }
  nb_tls_mitm_session_free(session);
  return 0;
}
