#include "tests/support/LoopbackNginx.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/LoopbackClient.h"

extern char** environ;

namespace nimbra::testing {
namespace {

constexpr std::chrono::seconds kStartLimit{10};

std::string nginxProgram() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

LoopbackNginx::LoopbackNginx() { start(nullptr); }

LoopbackNginx::LoopbackNginx(const TestIdentity& tlsIdentity) { start(&tlsIdentity); }

void LoopbackNginx::start(const TestIdentity* tlsIdentity) {
  const std::string program = nginxProgram();
  port_ = unusedLoopbackPort();  // nginx binds it a moment later
  if (program.empty() || port_ == 0) return;
  const std::string root = folder_.path().string();
  std::filesystem::create_directories(folder_ / "temp");
  std::filesystem::create_directories(filesFolder());
  std::string tls;
  if (tlsIdentity) {
    std::ofstream(folder_ / "origin.pem") << tlsIdentity->certificatePem();
    std::ofstream(folder_ / "origin.key") << tlsIdentity->privateKeyPem();
    tls = "    ssl_certificate " + root + "/origin.pem;\n    ssl_certificate_key " + root + "/origin.key;\n";
  }
  const std::string configuration = (folder_ / "nginx.conf").string();
  {
    std::ofstream conf(configuration);
    conf << "daemon off;\nmaster_process off;\npid " << root << "/nginx.pid;\nerror_log " << root << "/error.log warn;\n"
         << "events { worker_connections 256; }\n"
         << "http {\n  access_log off;\n  client_body_temp_path " << root << "/temp;\n  proxy_temp_path " << root
         << "/temp;\n  fastcgi_temp_path " << root << "/temp;\n  uwsgi_temp_path " << root << "/temp;\n  scgi_temp_path "
         << root << "/temp;\n  default_type text/plain;\n  client_max_body_size 64m;\n"
         << "  server {\n    listen 127.0.0.1:" << port_ << (tlsIdentity ? " ssl" : "") << ";\n" << tls
         << "    location /files/ { alias " << filesFolder().string() << "/; }\n"
         << "    location / { return 200 \"$server_protocol $request_method $request_uri host=$http_host\"; }\n  }\n}\n";
  }
  std::vector<std::string> argv{program, "-e", root + "/error.log", "-p", root, "-c", configuration};
  std::vector<char*> pointers;
  for (auto& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sockets of the test (origins, the proxy) must not live on in nginx.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return;
  pid_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (!connectLoopback(port_)) {
    int status = 0;
    const bool exited = ::waitpid(pid_, &status, WNOHANG) == pid_;
    if (exited || std::chrono::steady_clock::now() > deadline) {
      if (!exited) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

LoopbackNginx::~LoopbackNginx() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace nimbra::testing
