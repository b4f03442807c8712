#pragma once

#include <event2/buffer.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/tls/OpenSslHandles.h"

// The TLS interception core: a TLS server toward the client (with a certificate issued for the
// requested host) and a TLS client toward the real server, over memory BIOs only. The owner feeds
// the bytes each side sent and sends on what the two outgoing queues hold; decrypted plaintext is
// reported through the callback, synchronously, inside the feed that produced it. A session has no
// lock: one thread or serial queue uses it.

// direction: 0 client to server, 1 server to client.
using nb_tls_mitm_plaintext_cb = void (*)(void* context, int direction, const std::uint8_t* bytes, std::uint32_t length);

namespace nimbra::tls {
struct EvbufferDeleter { void operator()(evbuffer* b) const { evbuffer_free(b); } };
using EvbufferPtr = std::unique_ptr<evbuffer, EvbufferDeleter>;

// A queue counts as full once it holds more than this; the test follows each append of a piece.
inline constexpr std::size_t kMitmQueueBoundBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMitmPieceBytes = 16 * 1024;

enum class AlpnChoice { http11, none, malformed };

// The client-facing ALPN choice over the offered wire list (length-prefixed names): "http/1.1"
// when offered, no ALPN when it is not (so an HTTP/2-only client falls back to HTTP/1.1 or
// fails on its own terms), a failed handshake when a length overruns the list. `offset` gets
// the position of the chosen name's first byte.
AlpnChoice chooseClientAlpn(std::span<const std::uint8_t> offered, std::size_t* offset);

// Forgets what lets later connections resume: the keys of the tickets given to clients (so
// those tickets are refused) and the kept upstream sessions. For a new start of the proxy.
void forgetSessionResumption();
}  // namespace nimbra::tls

struct nb_tls_mitm_session_t {
  std::string host;
  std::string sni;
  // The upstream port, when known: upstream sessions are then kept and resumed per origin.
  std::uint16_t port = 0;
  nimbra::tls::SslCtxPtr server_ctx;
  nimbra::tls::SslPtr server_ssl;
  nimbra::tls::SslCtxPtr upstream_ctx;
  nimbra::tls::SslPtr upstream_ssl;
  nimbra::tls::EvbufferPtr client_out;
  nimbra::tls::EvbufferPtr server_out;
  nimbra::tls::EvbufferPtr server_plaintext;
  nimbra::tls::EvbufferPtr client_plaintext;
  nb_tls_mitm_plaintext_cb plaintext_cb = nullptr;
  void* plaintext_ctx = nullptr;
  bool client_hello_seen = false;
  bool client_handshake_done = false;
  bool upstream_handshake_done = false;
  bool upstream_trust_evaluated = false;
  bool upstream_trusted = false;
  bool failed = false;
  // The owner issues certificates for new server names itself, off its thread: the handshake
  // then waits at the client's hello for `pending_certificate_name` (non-empty while it waits).
  bool defer_certificate_issue = false;
  std::string pending_certificate_name;
  // A peer's TLS close was read; the session's own close toward the other peer was sent.
  bool client_closed_tls = false;
  bool upstream_closed_tls = false;
  bool close_sent_to_client = false;
  bool close_sent_upstream = false;
  // An upstream session that arrived before the server's certificate was checked (TLS 1.2 sends
  // its ticket inside the handshake); stored for reuse once the check has passed.
  nimbra::tls::SslSessionPtr unverified_upstream_session;
};

// None when the host is missing or empty, no root CA is loaded, or its certificate or the TLS
// objects cannot be made.
nb_tls_mitm_session_t* nb_tls_mitm_session_create(const char* host, nb_tls_mitm_plaintext_cb callback, void* context);
// The same for a connection to `host` at `port`: its upstream TLS session is resumed from, and
// kept for, later connections to that origin under the same verified name.
nb_tls_mitm_session_t* nb_tls_mitm_session_create_for_origin(const char* host, std::uint16_t port,
                                                             nb_tls_mitm_plaintext_cb callback, void* context);
void nb_tls_mitm_session_free(nb_tls_mitm_session_t* session);

// 0 on success, -1 on failure or refusal (a failed session refuses everything).
int nb_tls_mitm_session_feed_client(nb_tls_mitm_session_t* session, const std::uint8_t* bytes, std::size_t length);
int nb_tls_mitm_session_feed_server(nb_tls_mitm_session_t* session, const std::uint8_t* bytes, std::size_t length);

// The whole pending output toward the client (or server), contiguous; none when empty.
const std::uint8_t* nb_tls_mitm_session_peek_client_output(nb_tls_mitm_session_t* session, std::size_t* length);
const std::uint8_t* nb_tls_mitm_session_peek_server_output(nb_tls_mitm_session_t* session, std::size_t* length);
void nb_tls_mitm_session_consume_client_output(nb_tls_mitm_session_t* session, std::size_t count);
void nb_tls_mitm_session_consume_server_output(nb_tls_mitm_session_t* session, std::size_t count);

// Decrypted bytes of one direction still waiting inside the session (client to server for
// `fromClient`): the owner reads that side more slowly while they pile up.
std::size_t nb_tls_mitm_session_pending_plaintext(const nb_tls_mitm_session_t* session, bool fromClient);

// With deferral on, a client hello naming a server whose certificate is not issued yet stops the
// handshake: the feed returns 0 and `nb_tls_mitm_session_pending_certificate` names the server.
// The owner issues it (nb_tls_mitm_leaf_for_host, which may take a while) and then calls
// `nb_tls_mitm_session_resume_client`, which goes on as a client feed would, without new bytes.
void nb_tls_mitm_session_defer_certificate_issue(nb_tls_mitm_session_t* session, bool defer);
const char* nb_tls_mitm_session_pending_certificate(const nb_tls_mitm_session_t* session);
int nb_tls_mitm_session_resume_client(nb_tls_mitm_session_t* session);

// Whether the upstream (or the client-facing) handshake resumed an earlier session.
bool nb_tls_mitm_session_upstream_resumed(const nb_tls_mitm_session_t* session);
bool nb_tls_mitm_session_client_resumed(const nb_tls_mitm_session_t* session);

// True once the session has failed for good (untrusted upstream, a TLS error on either side).
bool nb_tls_mitm_session_failed(const nb_tls_mitm_session_t* session);
