#include "engine/tls/TlsInterceptionSession.h"

#include <openssl/err.h>

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <string_view>

#include "engine/tls/CertificateIssuer.h"
#include "engine/tls/RootCertificateAuthority.h"
#include "engine/tls/SessionTicketKeys.h"
#include "engine/tls/UpstreamSessionCache.h"
#include "engine/tls/UpstreamTrustEvaluator.h"

using namespace nimbra::tls;

namespace {

constexpr std::size_t kMaximumFeedBytes = INT_MAX;
constexpr std::string_view kHttp11 = "http/1.1";
constexpr unsigned char kUpstreamAlpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

bool isRetry(int error) { return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE; }

// The host name of the client hello's server_name extension, read before the library parses
// it; none when absent or malformed (the library then decides on its own).
std::optional<std::string_view> offeredServerName(SSL* ssl) {
  const unsigned char* data = nullptr;
  std::size_t length = 0;
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_server_name, &data, &length) != 1 || length < 5) return std::nullopt;
  const std::size_t listLength = (std::size_t{data[0]} << 8) | data[1];
  if (listLength != length - 2 || data[2] != TLSEXT_NAMETYPE_host_name) return std::nullopt;
  const std::size_t nameLength = (std::size_t{data[3]} << 8) | data[4];
  if (nameLength > length - 5) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(data + 5), nameLength);
}

const std::string& upstreamName(const nb_tls_mitm_session_t* s) { return s->sni.empty() ? s->host : s->sni; }

bool attachMemoryBios(SSL* ssl) {
  BioPtr readBio(BIO_new(BIO_s_mem()));
  BioPtr writeBio(BIO_new(BIO_s_mem()));
  if (!readBio || !writeBio) return false;
  // An empty buffer means "wait for more", not end of stream.
  BIO_set_mem_eof_return(readBio.get(), -1);
  BIO_set_mem_eof_return(writeBio.get(), -1);
  SSL_set_bio(ssl, readBio.release(), writeBio.release());
  return true;
}

// Moves what the TLS engine wrote into `queue`; true only when the engine's output is empty.
bool drainEngineOutput(SSL* ssl, evbuffer* queue) {
  BIO* output = SSL_get_wbio(ssl);
  std::array<unsigned char, kMitmPieceBytes> piece;
  while (BIO_ctrl_pending(output) > 0) {
    const int n = BIO_read(output, piece.data(), static_cast<int>(piece.size()));
    if (n < 1 || evbuffer_add(queue, piece.data(), static_cast<std::size_t>(n)) != 0) break;
    if (evbuffer_get_length(queue) > kMitmQueueBoundBytes) break;
  }
  return BIO_ctrl_pending(output) == 0;
}

bool readPlaintext(nb_tls_mitm_session_t* s, SSL* ssl, int direction) {
  evbuffer* queue = direction == 0 ? s->client_plaintext.get() : s->server_plaintext.get();
  std::array<unsigned char, kMitmPieceBytes> piece;
  while (true) {
    ERR_clear_error();
    const int n = SSL_read(ssl, piece.data(), static_cast<int>(piece.size()));
    if (n <= 0) {
      const int error = SSL_get_error(ssl, n);
      if (error == SSL_ERROR_ZERO_RETURN) (direction == 0 ? s->client_closed_tls : s->upstream_closed_tls) = true;
      if (isRetry(error) || error == SSL_ERROR_ZERO_RETURN) return true;
      s->failed = true;
      return false;
    }
    if (s->plaintext_cb) s->plaintext_cb(s->plaintext_ctx, direction, piece.data(), static_cast<std::uint32_t>(n));
    if (evbuffer_add(queue, piece.data(), static_cast<std::size_t>(n)) != 0) return false;
    if (evbuffer_get_length(queue) > kMitmQueueBoundBytes) return false;
  }
}

bool writePlaintext(nb_tls_mitm_session_t* s, SSL* ssl, evbuffer* plaintext, evbuffer* output) {
  while (evbuffer_get_length(plaintext) > 0) {
    const std::size_t n = std::min(evbuffer_get_length(plaintext), kMitmPieceBytes);
    unsigned char* bytes = evbuffer_pullup(plaintext, static_cast<ev_ssize_t>(n));
    if (!bytes) return false;
    ERR_clear_error();
    const int written = SSL_write(ssl, bytes, static_cast<int>(n));
    if (written > 0) evbuffer_drain(plaintext, static_cast<std::size_t>(written));
    if (!drainEngineOutput(ssl, output)) return false;
    if (written <= 0) {
      if (isRetry(SSL_get_error(ssl, written))) return true;
      s->failed = true;
      return false;
    }
  }
  return true;
}

// A side that closed its TLS stream has its close passed on once everything it sent has been
// encrypted for the other side. Without it the other peer sees its stream cut short, which TLS
// libraries treat as an error that also throws away the session they would resume.
void forwardCloses(nb_tls_mitm_session_t* s) {
  if (s->upstream_closed_tls && !s->close_sent_to_client && s->client_handshake_done &&
      evbuffer_get_length(s->server_plaintext.get()) == 0) {
    s->close_sent_to_client = true;
    ERR_clear_error();
    SSL_shutdown(s->server_ssl.get());
  }
  if (s->client_closed_tls && !s->close_sent_upstream && s->upstream_trusted &&
      evbuffer_get_length(s->client_plaintext.get()) == 0) {
    s->close_sent_upstream = true;
    ERR_clear_error();
    SSL_shutdown(s->upstream_ssl.get());
  }
  ERR_clear_error();
}

bool installLeaf(SSL* ssl, const char* host) {
  X509* certificate = nullptr;
  EVP_PKEY* key = nullptr;
  if (!nb_tls_mitm_leaf_for_host(host, &certificate, &key)) return false;
  X509Ptr ownedCertificate(certificate);
  EvpPkeyPtr ownedKey(key);
  return SSL_use_certificate(ssl, certificate) == 1 && SSL_use_PrivateKey(ssl, key) == 1 &&
         SSL_check_private_key(ssl) == 1;
}

// The contexts are shared by every session; each connection finds its session here.
int sessionIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

nb_tls_mitm_session_t* sessionOf(SSL* ssl) { return static_cast<nb_tls_mitm_session_t*>(SSL_get_ex_data(ssl, sessionIndex())); }

int clientHelloCallback(SSL* ssl, int*, void*) {
  auto* s = sessionOf(ssl);
  if (!s) return SSL_CLIENT_HELLO_SUCCESS;
  if (s->defer_certificate_issue) {
    // The server name callback would issue a missing certificate right here, on the owner's
    // thread; instead the handshake waits until the owner has issued it elsewhere.
    const auto name = offeredServerName(ssl);
    if (name && nimbra::isHostName(*name) && *name != s->host && classifyLeafHost(*name) != LeafHostKind::invalid &&
        !hasCachedLeaf(*name)) {
      s->pending_certificate_name.assign(*name);
      return SSL_CLIENT_HELLO_RETRY;
    }
  }
  s->pending_certificate_name.clear();
  s->client_hello_seen = true;
  return SSL_CLIENT_HELLO_SUCCESS;
}

int serverNameCallback(SSL* ssl, int* alert, void*) {
  auto* s = sessionOf(ssl);
  if (!s) {
    *alert = SSL_AD_INTERNAL_ERROR;
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  if (!name) return SSL_TLSEXT_ERR_OK;
  const std::string_view text(name);
  if (!nimbra::isHostName(text)) {
    *alert = SSL_AD_UNRECOGNIZED_NAME;
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  // The certificate for the CONNECT host is already in place.
  if (text == s->host) return SSL_TLSEXT_ERR_OK;
  if (!installLeaf(ssl, name)) {
    *alert = SSL_AD_INTERNAL_ERROR;
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  s->sni.assign(text);
  return SSL_TLSEXT_ERR_OK;
}

int alpnSelectCallback(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
                       unsigned int inLength, void*) {
  std::size_t offset = 0;
  switch (chooseClientAlpn(std::span(in, inLength), &offset)) {
    case AlpnChoice::http11:
      *out = in + offset;
      *outLength = static_cast<unsigned char>(kHttp11.size());
      return SSL_TLSEXT_ERR_OK;
    case AlpnChoice::none:
      return SSL_TLSEXT_ERR_NOACK;
    case AlpnChoice::malformed:
      return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  return SSL_TLSEXT_ERR_NOACK;
}

SslCtxPtr makeContext(const SSL_METHOD* method) {
  SslCtxPtr context(SSL_CTX_new(method));
  if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1) return nullptr;
  SSL_CTX_set_options(context.get(), SSL_OP_NO_COMPRESSION);
  // Plaintext queues are made contiguous anew before a retried write.
  SSL_CTX_set_mode(context.get(), SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return context;
}

// An upstream session is kept only once the server's certificate has passed the check for the
// name it is kept under; one that comes earlier (inside a TLS 1.2 handshake) waits in the session.
int newUpstreamSession(SSL* ssl, SSL_SESSION* session) {
  auto* s = sessionOf(ssl);
  if (!s || s->port == 0 || s->failed) return 0;
  if (s->upstream_trusted) {
    UpstreamSessionCache::shared().store(s->host, s->port, upstreamName(s), session);
    return 0;  // the cache holds its own reference
  }
  s->unverified_upstream_session.reset(session);
  return 1;  // this reference is the session's now
}

// Making a context costs more than a tenth of a millisecond, so every session shares these two
// (contexts are safe to use from several threads); what differs per connection (its certificate,
// its server name, the session it resumes) is set on the connection.
struct SharedContexts {
  SslCtxPtr server;
  SslCtxPtr upstream;
};

const SharedContexts& sharedContexts() {
  static const SharedContexts contexts = [] {
    SharedContexts made;
    made.server = makeContext(TLS_server_method());
    if (made.server) {
      SSL_CTX* context = made.server.get();
      // Clients resume with tickets sealed by keys held only in memory; no server-side cache, so
      // no cache to lock or to flush. One ticket per handshake: a client uses one per connection.
      SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
      SSL_CTX_set_num_tickets(context, 1);
      SSL_CTX_set_timeout(context, SessionTicketKeys::kRotationSeconds);
      SSL_CTX_set_tlsext_ticket_key_evp_cb(context, &SessionTicketKeys::callback);
      SSL_CTX_set_client_hello_cb(context, clientHelloCallback, nullptr);
      SSL_CTX_set_tlsext_servername_callback(context, serverNameCallback);
      SSL_CTX_set_alpn_select_cb(context, alpnSelectCallback, nullptr);
    }
    made.upstream = makeContext(TLS_client_method());
    if (made.upstream) {
      // The chain is checked after the handshake against the system store (evaluateUpstreamTrust).
      SSL_CTX_set_verify(made.upstream.get(), SSL_VERIFY_NONE, nullptr);
      // New sessions are handed to newUpstreamSession; the library keeps no cache of its own.
      SSL_CTX_set_session_cache_mode(made.upstream.get(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE |
                                                              SSL_SESS_CACHE_NO_AUTO_CLEAR);
      SSL_CTX_sess_set_new_cb(made.upstream.get(), newUpstreamSession);
    }
    return made;
  }();
  return contexts;
}

SslCtxPtr sharedReference(SSL_CTX* context) {
  if (!context || SSL_CTX_up_ref(context) != 1) return nullptr;
  return SslCtxPtr(context);
}

bool setupServerSide(nb_tls_mitm_session_t* s) {
  s->server_ctx = sharedReference(sharedContexts().server.get());
  if (!s->server_ctx) return false;
  s->server_ssl.reset(SSL_new(s->server_ctx.get()));
  SSL* ssl = s->server_ssl.get();
  if (!ssl || SSL_set_ex_data(ssl, sessionIndex(), s) != 1) return false;
  if (!installLeaf(ssl, s->host.c_str()) || !attachMemoryBios(ssl)) return false;
  SSL_set_accept_state(ssl);
  return true;
}

bool setupUpstreamSide(nb_tls_mitm_session_t* s) {
  s->upstream_ctx = sharedReference(sharedContexts().upstream.get());
  if (!s->upstream_ctx) return false;
  s->upstream_ssl.reset(SSL_new(s->upstream_ctx.get()));
  SSL* ssl = s->upstream_ssl.get();
  if (!ssl || SSL_set_ex_data(ssl, sessionIndex(), s) != 1 || !attachMemoryBios(ssl)) return false;
  const std::string& name = upstreamName(s);
  if (!ipAddressBytes(name) && SSL_set_tlsext_host_name(ssl, name.c_str()) != 1) return false;
  if (s->port != 0) {
    // Offered only to the same destination under the same name; a session the server no longer
    // accepts just means a full handshake.
    if (SslSessionPtr earlier = UpstreamSessionCache::shared().find(s->host, s->port, name, std::time(nullptr)))
      SSL_set_session(ssl, earlier.get());
  }
  if (SSL_set_alpn_protos(ssl, kUpstreamAlpn, sizeof kUpstreamAlpn) != 0) return false;
  SSL_set_connect_state(ssl);
  return true;
}

bool pumpUpstream(nb_tls_mitm_session_t* s) {
  if (!s->upstream_ssl) {
    if (!setupUpstreamSide(s)) {
      s->failed = true;
      return false;
    }
  }
  SSL* upstream = s->upstream_ssl.get();
  if (!s->upstream_handshake_done) {
    ERR_clear_error();
    const int result = SSL_do_handshake(upstream);
    if (!drainEngineOutput(upstream, s->server_out.get())) return false;
    if (result != 1) {
      if (isRetry(SSL_get_error(upstream, result))) return true;
      s->failed = true;
      return false;
    }
    s->upstream_handshake_done = true;
  }
  if (!s->upstream_trust_evaluated) {
    s->upstream_trust_evaluated = true;
    // A resumed session was kept only after its chain passed this check for this very name; the
    // certificate it carries must still name the server.
    s->upstream_trusted = SSL_session_reused(upstream) == 1 ? peerCertificateNamesServer(upstream, upstreamName(s))
                                                            : evaluateUpstreamTrust(upstream, upstreamName(s));
    if (!s->upstream_trusted) {
      s->unverified_upstream_session.reset();
      s->failed = true;
      return false;
    }
    if (s->unverified_upstream_session && s->port != 0) {
      UpstreamSessionCache::shared().store(s->host, s->port, upstreamName(s), s->unverified_upstream_session.get());
    }
    s->unverified_upstream_session.reset();
  }
  if (!writePlaintext(s, upstream, s->client_plaintext.get(), s->server_out.get())) return false;
  if (!readPlaintext(s, upstream, 1)) return false;
  if (!drainEngineOutput(upstream, s->server_out.get())) return false;
  if (s->client_handshake_done)
    return writePlaintext(s, s->server_ssl.get(), s->server_plaintext.get(), s->client_out.get());
  return true;
}

bool acceptableFeed(const nb_tls_mitm_session_t* s, const std::uint8_t* bytes, std::size_t length) {
  return s && !s->failed && bytes && length > 0 && length <= kMaximumFeedBytes;
}

const std::uint8_t* peek(evbuffer* queue, std::size_t* length) {
  const std::size_t pending = evbuffer_get_length(queue);
  *length = pending;
  if (pending == 0) return nullptr;
  return evbuffer_pullup(queue, -1);
}

}  // namespace

namespace nimbra::tls {

void forgetSessionResumption() {
  SessionTicketKeys::shared().forget();
  UpstreamSessionCache::shared().clear();
}

AlpnChoice chooseClientAlpn(std::span<const std::uint8_t> offered, std::size_t* offset) {
  std::size_t position = 0;
  while (position < offered.size()) {
    const std::size_t length = offered[position];
    if (length > offered.size() - position - 1) return AlpnChoice::malformed;
    const auto name = offered.subspan(position + 1, length);
    if (length == kHttp11.size() && std::equal(name.begin(), name.end(), kHttp11.begin())) {
      if (offset) *offset = position + 1;
      return AlpnChoice::http11;
    }
    position += 1 + length;
  }
  return AlpnChoice::none;
}

}  // namespace nimbra::tls

nb_tls_mitm_session_t* nb_tls_mitm_session_create(const char* host, nb_tls_mitm_plaintext_cb callback, void* context) {
  return nb_tls_mitm_session_create_for_origin(host, 0, callback, context);
}

nb_tls_mitm_session_t* nb_tls_mitm_session_create_for_origin(const char* host, std::uint16_t port,
                                                             nb_tls_mitm_plaintext_cb callback, void* context) {
  if (!host || *host == '\0' || !nb_tls_mitm_ca_ready()) return nullptr;
  auto session = std::make_unique<nb_tls_mitm_session_t>();
  session->host = host;
  session->sni = host;
  session->port = port;
  session->plaintext_cb = callback;
  session->plaintext_ctx = context;
  session->client_out.reset(evbuffer_new());
  session->server_out.reset(evbuffer_new());
  session->server_plaintext.reset(evbuffer_new());
  session->client_plaintext.reset(evbuffer_new());
  if (!session->client_out || !session->server_out || !session->server_plaintext || !session->client_plaintext)
    return nullptr;
  if (!setupServerSide(session.get())) return nullptr;
  return session.release();
}

void nb_tls_mitm_session_free(nb_tls_mitm_session_t* session) {
  if (!session) return;
  // An upstream connection simply ends with its client (HTTP servers rarely wait for a TLS close
  // either); unless it failed, that is no reason for the library to mark its session, which may
  // be kept for later connections, as not to be resumed.
  if (session->upstream_ssl && !session->failed) {
    SSL_set_shutdown(session->upstream_ssl.get(), SSL_get_shutdown(session->upstream_ssl.get()) | SSL_SENT_SHUTDOWN);
  }
  // TLS objects first, in the order they were made, then the queues.
  session->server_ssl.reset();
  session->server_ctx.reset();
  session->upstream_ssl.reset();
  session->upstream_ctx.reset();
  std::unique_ptr<nb_tls_mitm_session_t> owned(session);
}

namespace {

// Everything a client feed does once its bytes are in the engine's input.
int advanceClientSide(nb_tls_mitm_session_t* s) {
  SSL* server = s->server_ssl.get();
  if (!s->client_handshake_done) {
    ERR_clear_error();
    const int result = SSL_do_handshake(server);
    // Alerts go out too: a refused server name still reaches the client as its alert.
    if (!drainEngineOutput(server, s->client_out.get())) return -1;
    if (result == 1) {
      s->client_handshake_done = true;
    } else if (const int error = SSL_get_error(server, result); error == SSL_ERROR_WANT_CLIENT_HELLO_CB) {
      return 0;  // waits for its certificate (nb_tls_mitm_session_resume_client)
    } else if (!isRetry(error)) {
      s->failed = true;
      return -1;
    }
  }
  if (!s->client_hello_seen) return 0;
  if (!pumpUpstream(s)) return -1;
  if (s->client_handshake_done && !readPlaintext(s, server, 0)) return -1;
  if (s->upstream_trusted && !writePlaintext(s, s->upstream_ssl.get(), s->client_plaintext.get(), s->server_out.get()))
    return -1;
  if (s->client_handshake_done && !writePlaintext(s, server, s->server_plaintext.get(), s->client_out.get()))
    return -1;
  forwardCloses(s);
  if (s->upstream_ssl && !drainEngineOutput(s->upstream_ssl.get(), s->server_out.get())) return -1;
  return drainEngineOutput(server, s->client_out.get()) ? 0 : -1;
}

}  // namespace

int nb_tls_mitm_session_feed_client(nb_tls_mitm_session_t* s, const std::uint8_t* bytes, std::size_t length) {
  if (!acceptableFeed(s, bytes, length)) return -1;
  SSL* server = s->server_ssl.get();
  if (BIO_write(SSL_get_rbio(server), bytes, static_cast<int>(length)) != static_cast<int>(length)) return -1;
  return advanceClientSide(s);
}

int nb_tls_mitm_session_resume_client(nb_tls_mitm_session_t* s) {
  if (!s || s->failed || s->pending_certificate_name.empty()) return -1;
  // Issued or not, the name is settled now: a certificate that could not be issued is refused by
  // the server name callback as before, rather than waited for again.
  s->defer_certificate_issue = false;
  return advanceClientSide(s);
}

void nb_tls_mitm_session_defer_certificate_issue(nb_tls_mitm_session_t* s, bool defer) {
  if (s) s->defer_certificate_issue = defer;
}

const char* nb_tls_mitm_session_pending_certificate(const nb_tls_mitm_session_t* s) {
  if (!s || s->pending_certificate_name.empty()) return nullptr;
  return s->pending_certificate_name.c_str();
}

bool nb_tls_mitm_session_upstream_resumed(const nb_tls_mitm_session_t* s) {
  return s && s->upstream_ssl && s->upstream_handshake_done && SSL_session_reused(s->upstream_ssl.get()) == 1;
}

bool nb_tls_mitm_session_client_resumed(const nb_tls_mitm_session_t* s) {
  return s && s->client_handshake_done && SSL_session_reused(s->server_ssl.get()) == 1;
}

int nb_tls_mitm_session_feed_server(nb_tls_mitm_session_t* s, const std::uint8_t* bytes, std::size_t length) {
  if (!acceptableFeed(s, bytes, length) || !s->upstream_ssl) return -1;
  SSL* upstream = s->upstream_ssl.get();
  if (BIO_write(SSL_get_rbio(upstream), bytes, static_cast<int>(length)) != static_cast<int>(length)) return -1;
  if (!pumpUpstream(s)) return -1;
  forwardCloses(s);
  if (!drainEngineOutput(upstream, s->server_out.get())) return -1;
  return drainEngineOutput(s->server_ssl.get(), s->client_out.get()) ? 0 : -1;
}

const std::uint8_t* nb_tls_mitm_session_peek_client_output(nb_tls_mitm_session_t* s, std::size_t* length) {
  if (!s || !length) return nullptr;
  return peek(s->client_out.get(), length);
}

const std::uint8_t* nb_tls_mitm_session_peek_server_output(nb_tls_mitm_session_t* s, std::size_t* length) {
  if (!s || !length) return nullptr;
  return peek(s->server_out.get(), length);
}

void nb_tls_mitm_session_consume_client_output(nb_tls_mitm_session_t* s, std::size_t count) {
  if (s) evbuffer_drain(s->client_out.get(), count);
}

void nb_tls_mitm_session_consume_server_output(nb_tls_mitm_session_t* s, std::size_t count) {
  if (s) evbuffer_drain(s->server_out.get(), count);
}

bool nb_tls_mitm_session_failed(const nb_tls_mitm_session_t* s) { return s && s->failed; }

std::size_t nb_tls_mitm_session_pending_plaintext(const nb_tls_mitm_session_t* s, bool fromClient) {
  if (!s) return 0;
  return evbuffer_get_length(fromClient ? s->client_plaintext.get() : s->server_plaintext.get());
}
