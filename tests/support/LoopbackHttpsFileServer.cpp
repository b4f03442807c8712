#include "tests/support/LoopbackHttpsFileServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace nimbra::testing {
namespace {

constexpr int kPollMilliseconds = 50;
constexpr int kIoTimeoutSeconds = 10;

std::string response(const std::string& status, const std::string& extraHeaders, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders +
         "Connection: close\r\n\r\n" + body;
}

}  // namespace

LoopbackHttpsFileServer::LoopbackHttpsFileServer(const std::filesystem::path& folder)
    : authority_("Nimbra Test Update Server CA"),
      identity_(authority_.issue({{"localhost"}, {"127.0.0.1"}, -300, 86'400})),
      context_(identity_.makeServerContext()),
      authorityFile_(folder / "file-server-ca.pem") {
  authority_.writeCertificatePem(authorityFile_);
  ::signal(SIGPIPE, SIG_IGN);
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("file server: cannot listen");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

LoopbackHttpsFileServer::~LoopbackHttpsFileServer() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

void LoopbackHttpsFileServer::serve(const std::string& path, std::string body) {
  std::lock_guard lock(mutex_);
  responses_[path] = response("200 OK", "Content-Type: application/octet-stream\r\n", body);
}

void LoopbackHttpsFileServer::redirect(const std::string& path, const std::string& location) {
  std::lock_guard lock(mutex_);
  responses_[path] = response("302 Found", "Location: " + location + "\r\n", "");
}

std::string LoopbackHttpsFileServer::url(const std::string& path) const {
  return "https://localhost:" + std::to_string(port_) + path;
}

std::size_t LoopbackHttpsFileServer::requestCount(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto found = requests_.find(path);
  return found == requests_.end() ? 0 : found->second;
}

void LoopbackHttpsFileServer::run() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, kPollMilliseconds) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval timeout{kIoTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    answer(fd);
    ::close(fd);
  }
}

void LoopbackHttpsFileServer::answer(int fd) {
  TestSsl ssl(SSL_new(context_.get()));
  SSL_set_fd(ssl.get(), fd);
  if (SSL_accept(ssl.get()) != 1) return;
  std::string head;
  char buffer[16384];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  const auto pathStart = head.find(' ') + 1;
  const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
  std::string answer;
  {
    std::lock_guard lock(mutex_);
    ++requests_[path];
    const auto found = responses_.find(path);
    answer = found != responses_.end() ? found->second : response("404 Not Found", "", "");
  }
  if (SSL_write(ssl.get(), answer.data(), static_cast<int>(answer.size())) > 0) SSL_shutdown(ssl.get());
}

}  // namespace nimbra::testing
