#include "tests/support/LoopbackHttpsFileServer.h"

namespace nimbra::testing {
namespace {

std::string response(const std::string& status, const std::string& extraHeaders, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders +
         "Connection: close\r\n\r\n" + body;
}

}  // namespace

LoopbackHttpsFileServer::LoopbackHttpsFileServer(const std::filesystem::path& folder)
    : authority_("Nimbra Test Update Server CA"),
      identity_(authority_.issue({{"localhost"}, {"127.0.0.1"}, -300, 86'400})),
      context_(identity_.makeServerContext()),
      authorityFile_(folder / "file-server-ca.pem"),
      loop_("file server", [this](int fd) { answer(fd); }) {
  authority_.writeCertificatePem(authorityFile_);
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
  return "https://localhost:" + std::to_string(port()) + path;
}

std::size_t LoopbackHttpsFileServer::requestCount(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto found = requests_.find(path);
  return found == requests_.end() ? 0 : found->second;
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
