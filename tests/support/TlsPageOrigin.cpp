#include "tests/support/TlsPageOrigin.h"

#include <string>
#include <thread>

namespace nimbra::testing {

TlsPageOrigin::TlsPageOrigin(const std::filesystem::path& folder, std::string page,
                             std::chrono::milliseconds handshakeDelay)
    : identity_(authority_.issue({{"localhost"}, {"127.0.0.1"}, -300, 86'400})),
      context_(identity_.makeServerContext()),
      authorityFile_(folder / "page-origin-ca.pem"),
      page_(std::move(page)),
      handshakeDelay_(handshakeDelay),
      loop_("page origin", [this](int fd) { serveOne(fd); }) {
  authority_.writeCertificatePem(authorityFile_);
}

std::string TlsPageOrigin::response() const {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page_.size()) +
         "\r\nConnection: close\r\n\r\n" + page_;
}

void TlsPageOrigin::serveOne(int fd) {
  if (handshakeDelay_.count() > 0) std::this_thread::sleep_for(handshakeDelay_);
  TestSsl ssl(SSL_new(context_.get()));
  SSL_set_fd(ssl.get(), fd);
  if (SSL_accept(ssl.get()) != 1) return;
  if (SSL_session_reused(ssl.get()) == 1) ++resumed_;
  std::string head;
  char buffer[16384];
  std::size_t headEnd = std::string::npos;
  while ((headEnd = head.find("\r\n\r\n")) == std::string::npos) {
    const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  std::size_t announced = 0;
  if (const auto at = head.find("Content-Length: "); at != std::string::npos && at < headEnd)
    announced = std::stoul(head.substr(at + 16));
  std::size_t body = head.size() - headEnd - 4;
  while (body < announced) {
    const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (n <= 0) return;
    body += static_cast<std::size_t>(n);
  }
  lastBodyBytes_ = body;
  const std::string answer = response();
  if (SSL_write(ssl.get(), answer.data(), static_cast<int>(answer.size())) > 0) ++served_;
  SSL_shutdown(ssl.get());
}

}  // namespace nimbra::testing
