#include "tests/support/LoopbackTlsOrigin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/FileDescriptor.h"

namespace nimbra::testing {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ContextDeleter {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SessionDeleter {
  void operator()(SSL* session) const { SSL_free(session); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;
using Context = std::unique_ptr<SSL_CTX, ContextDeleter>;
using Session = std::unique_ptr<SSL, SessionDeleter>;

void require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(std::string("test TLS origin: ") + what);
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  require(extension != nullptr, "extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

Certificate makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial) {
  Certificate certificate(X509_new());
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer ? issuer : certificate.get();
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
  if (issuer == nullptr) {
    addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
    addExtension(certificate.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    addExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  require(X509_sign(certificate.get(), issuerKey, EVP_sha256()) > 0, "sign");
  return certificate;
}

bool writeAll(SSL* session, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const int count = SSL_write(session, bytes.data() + written, static_cast<int>(bytes.size() - written));
    if (count <= 0) return false;
    written += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

struct LoopbackTlsOrigin::State {
  std::filesystem::path caFile;
  Context context;
  FileDescriptor listener;
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> served{0};
  std::thread thread;

  void serveOne(int fd) {
    FileDescriptor client(fd);
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    Session session(SSL_new(context.get()));
    SSL_set_fd(session.get(), fd);
    if (SSL_accept(session.get()) != 1) return;
    std::string received;
    char buffer[16384];
    std::size_t headEnd = std::string::npos;
    std::size_t contentLength = 0;
    for (;;) {
      const int count = SSL_read(session.get(), buffer, sizeof buffer);
      if (count <= 0) return;
      received.append(buffer, static_cast<std::size_t>(count));
      if (headEnd == std::string::npos) {
        headEnd = received.find("\r\n\r\n");
        if (headEnd == std::string::npos) continue;
        std::string head = received.substr(0, headEnd);
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
          contentLength = std::stoul(head.substr(at + 17));
        }
        headEnd += 4;
      }
      if (received.size() - headEnd >= contentLength) break;
    }
    const std::string body = received.substr(headEnd, contentLength);
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    if (writeAll(session.get(), response)) {
      ++served;
      SSL_shutdown(session.get());
    }
  }

  void run() {
    while (!stopping) {
      const int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;
      }
      serveOne(fd);
    }
  }
};

LoopbackTlsOrigin::LoopbackTlsOrigin(const std::filesystem::path& folder) : state_(std::make_unique<State>()) {
  Key caKey(EVP_EC_gen("P-256"));
  Key leafKey(EVP_EC_gen("P-256"));
  require(caKey && leafKey, "key generation");
  const Certificate ca = makeCertificate(caKey.get(), "Loopback Test Authority", nullptr, caKey.get(), 1);
  const Certificate leaf = makeCertificate(leafKey.get(), "localhost", ca.get(), caKey.get(), 2);

  state_->caFile = folder / "origin-ca.pem";
  FILE* out = std::fopen(state_->caFile.c_str(), "w");
  require(out != nullptr, "CA file");
  PEM_write_X509(out, ca.get());
  std::fclose(out);

  state_->context.reset(SSL_CTX_new(TLS_server_method()));
  require(SSL_CTX_use_certificate(state_->context.get(), leaf.get()) == 1, "certificate");
  require(SSL_CTX_use_PrivateKey(state_->context.get(), leafKey.get()) == 1, "private key");

  state_->listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  require(::bind(state_->listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
  require(::listen(state_->listener.get(), 16) == 0, "listen");
  socklen_t length = sizeof address;
  ::getsockname(state_->listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
  state_->port = ntohs(address.sin_port);
  state_->thread = std::thread([state = state_.get()] { state->run(); });
}

LoopbackTlsOrigin::~LoopbackTlsOrigin() {
  state_->stopping = true;
  // Wakes the blocking accept.
  ::shutdown(state_->listener.get(), SHUT_RDWR);
  state_->thread.join();
}

std::uint16_t LoopbackTlsOrigin::port() const { return state_->port; }
const std::filesystem::path& LoopbackTlsOrigin::certificateAuthorityFile() const { return state_->caFile; }
std::size_t LoopbackTlsOrigin::servedCount() const { return state_->served.load(); }

}  // namespace nimbra::testing
