// A client that stops reading for a while after the first bytes of a large answer, until its
// origin has sent everything and closed and a while longer, still gets every byte: through a
// plain-HTTP relay, a CONNECT tunnel and a decrypted CONNECT, with the answer's end marked by the
// close and by a Content-Length. The client's small receive buffer makes the pause back up into the proxy, so
// the proxy sees the origin's end while it still holds the rest for the client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/LocalHTTPProxyServer.h"
#include "engine/ProxyConnectionMachine.h"
#include "engine/tls/RootCertificateAuthority.h"
#include "tests/engine/tls/InMemoryRootCertificateStore.h"
#include "tests/support/LoopbackAcceptLoop.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TlsTestCertificates.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using nimbra::testing::LoopbackAcceptLoop;
using nimbra::testing::TestSsl;

constexpr std::size_t kBodyBytes = 4'000'000;
// The proxy is given this long for a peer that takes nothing of what waits for it (short, so the
// test stays short); the client pauses once the origin has sent everything and closed, for a
// third of it: a stall the proxy must sit out, with room to spare on a loaded machine.
constexpr std::chrono::milliseconds kStalledPeerLimit = 3s;
constexpr std::chrono::milliseconds kPauseAfterTheOriginsEnd = kStalledPeerLimit / 3;
static_assert(kStalledPeerLimit < ProxyConnectionMachine::kClosingWriteGrace);
constexpr int kClientReceiveBuffer = 16 * 1024;
constexpr auto kSocketWait = 60s;

std::string bodyPattern() {
  std::string body(kBodyBytes, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return body;
}

void setWaits(int fd, std::chrono::seconds wait) {
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(wait.count());
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

enum class Path { plainRelay, tunnel, decrypted };
const char* nameOf(Path path) {
  switch (path) {
    case Path::plainRelay: return "plain relay";
    case Path::tunnel: return "CONNECT tunnel";
    case Path::decrypted: return "decrypted CONNECT";
  }
  return "";
}

// An origin that answers one GET with the body, with or without a Content-Length, and closes
// once every byte is sent: over TLS when given a context.
class BulkOrigin {
 public:
  BulkOrigin(const std::string& body, bool withLength, SSL_CTX* tls)
      : body_(body), withLength_(withLength), tls_(tls), loop_("bulk origin", [this](int fd) { serve(fd); }) {}
  std::uint16_t port() const { return loop_.port(); }
  // Ready once the answer has been sent whole (or given up) and the connection is about to close.
  std::shared_future<void> finished() const { return finished_; }

 private:
  void serve(int fd) {
    struct Finish {
      std::promise<void>& done;
      ~Finish() { done.set_value(); }
    } const finish{done_};
    setWaits(fd, kSocketWait);
    TestSsl ssl;
    if (tls_) {
      ssl.reset(SSL_new(tls_));
      SSL_set_fd(ssl.get(), fd);
      if (SSL_accept(ssl.get()) != 1) return;
    }
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const int n = ssl ? SSL_read(ssl.get(), buffer, sizeof buffer) : static_cast<int>(::recv(fd, buffer, sizeof buffer, 0));
      if (n <= 0) return;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    answer += withLength_ ? "Content-Length: " + std::to_string(body_.size()) + "\r\n" : "Connection: close\r\n";
    answer += "\r\n" + body_;
    for (std::size_t sent = 0; sent < answer.size();) {
      const std::size_t piece = std::min<std::size_t>(answer.size() - sent, 65536);
      const int n = ssl ? SSL_write(ssl.get(), answer.data() + sent, static_cast<int>(piece))
                        : static_cast<int>(::send(fd, answer.data() + sent, piece, MSG_NOSIGNAL));
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
    if (ssl) SSL_shutdown(ssl.get());
  }

  const std::string& body_;
  bool withLength_;
  SSL_CTX* tls_;
  std::promise<void> done_;
  std::shared_future<void> finished_ = done_.get_future().share();
  LoopbackAcceptLoop loop_;
};

class SlowReaderThroughProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    nb_tls_mitm_forget_ca();
    tls::setRootCertificateSecretStore(store);
    authority.writeCertificatePem(folder / "origin-ca.pem");
    ::setenv("SSL_CERT_FILE", (folder / "origin-ca.pem").c_str(), 1);
    LocalProxyConfiguration configuration;
    configuration.port = port;
    configuration.enableMITM = true;
    configuration.defaultCaptureAction = "metadata";
    configuration.stalledPeerLimit = kStalledPeerLimit;
    // Plain traffic to 127.0.0.1 is tunnelled unchanged; only "localhost" is decrypted.
    configuration.mitmBypassList = {"127.0.0.1"};
    std::promise<std::optional<ProxyError>> done;
    server.start(configuration, folder.path(), [&](std::optional<ProxyError> error) { done.set_value(error); });
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    ASSERT_FALSE(future.get());
  }
  void TearDown() override {
    std::promise<void> stopped;
    server.stop([&] { stopped.set_value(); });
    stopped.get_future().wait_for(20s);
    nb_tls_mitm_forget_ca();
    tls::setRootCertificateSecretStore(nullptr);
    ::unsetenv("SSL_CERT_FILE");
  }

  // What the client got of the answer's body, reading the first bytes, pausing until the origin
  // has sent everything and closed and a moment more, then the rest to the end; or why it got
  // nothing.
  std::string fetchWithAPause(Path path, const BulkOrigin& origin) {
    const std::uint16_t originPort = origin.port();
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Set before the connect, so that the window the client offers stays this small.
    setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &kClientReceiveBuffer, sizeof kClientReceiveBuffer);
    setWaits(socket.get(), kSocketWait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "<no connect>";
    const int fd = socket.get();
    const std::string authority = std::to_string(originPort);
    if (path != Path::plainRelay) {
      const std::string host = path == Path::decrypted ? "localhost:" : "127.0.0.1:";
      if (!testing::sendAll(fd, "CONNECT " + host + authority + " HTTP/1.1\r\n\r\n")) return "<no send>";
      const std::string established(kConnectEstablishedResponse);
      std::string confirmation(established.size(), '\0');
      if (::recv(fd, confirmation.data(), confirmation.size(), MSG_WAITALL) != static_cast<ssize_t>(confirmation.size()) ||
          confirmation != established)
        return "<no confirmation>";
    }
    testing::TestSslCtx context;
    TestSsl ssl;
    if (path == Path::decrypted) {
      context.reset(SSL_CTX_new(TLS_client_method()));
      SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
      SSL_CTX_load_verify_locations(context.get(), (folder / "Nimbra-Root-CA.crt").c_str(), nullptr);
      ssl.reset(SSL_new(context.get()));
      SSL_set_fd(ssl.get(), fd);
      SSL_set_tlsext_host_name(ssl.get(), "localhost");
      SSL_set1_host(ssl.get(), "localhost");
      if (SSL_connect(ssl.get()) != 1) return "<no handshake>";
    }
    const std::string target = path == Path::plainRelay ? "http://127.0.0.1:" + authority + "/bulk" : "/bulk";
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + authority + "\r\n\r\n";
    if (ssl ? SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) <= 0 : !testing::sendAll(fd, request))
      return "<no request>";

    std::string received;
    std::vector<char> buffer(65536);
    bool paused = false;
    for (;;) {
      const int n = ssl ? SSL_read(ssl.get(), buffer.data(), static_cast<int>(buffer.size()))
                        : static_cast<int>(::recv(fd, buffer.data(), buffer.size(), 0));
      if (n <= 0) break;
      received.append(buffer.data(), static_cast<std::size_t>(n));
      if (!paused) {
        paused = true;
        if (origin.finished().wait_for(kSocketWait) != std::future_status::ready) return "<origin never finished>";
        std::this_thread::sleep_for(kPauseAfterTheOriginsEnd);
      }
    }
    const auto headEnd = received.find("\r\n\r\n");
    if (headEnd == std::string::npos) return "<no head>";
    return received.substr(headEnd + 4);
  }

  std::shared_ptr<tls::testing::InMemoryRootCertificateStore> store =
      std::make_shared<tls::testing::InMemoryRootCertificateStore>();
  nimbra::testing::TemporaryFolder folder;
  nimbra::testing::TestCertificateAuthority authority;
  std::uint16_t port = nimbra::testing::unusedLoopbackPort();
  LocalHTTPProxyServer server;
};

TEST_F(SlowReaderThroughProxy, EveryByteArrivesAfterAPauseWhateverThePathAndFraming) {
  const std::string body = bodyPattern();
  const auto identity = authority.issue({{"localhost"}, {"127.0.0.1"}});
  const auto tlsContext = identity.makeServerContext();
  struct Case {
    Path path;
    bool withLength;
    std::unique_ptr<BulkOrigin> origin;
    std::future<std::string> received;
  };
  std::vector<Case> cases;
  for (const Path path : {Path::plainRelay, Path::tunnel, Path::decrypted}) {
    for (const bool withLength : {false, true}) {
      cases.push_back({path, withLength,
                       std::make_unique<BulkOrigin>(body, withLength, path == Path::decrypted ? tlsContext.get() : nullptr),
                       {}});
    }
  }
  // The pauses overlap, so the cases take one pause rather than six.
  for (auto& c : cases) {
    c.received = std::async(std::launch::async, [this, &c] { return fetchWithAPause(c.path, *c.origin); });
  }
  for (auto& c : cases) {
    const std::string context = std::string(nameOf(c.path)) + (c.withLength ? ", Content-Length" : ", ended by the close");
    const std::string received = c.received.get();
    EXPECT_EQ(received.size(), body.size()) << context << (received.size() < 64 ? ": " + received : "");
    EXPECT_TRUE(received == body) << context << ": the bytes differ";
  }
}

}  // namespace
}  // namespace nimbra
