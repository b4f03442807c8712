#include "bench/proxy/BenchProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace nimbra::bench {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool pipeOutput) {
  int pipeEnds[2] = {-1, -1};
  if (pipeOutput && pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  FileDescriptor readEnd(pipeEnds[0]), writeEnd(pipeEnds[1]);
  std::vector<std::string> copy = argv;
  std::vector<char*> pointers;
  for (auto& argument : copy) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipeOutput) posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (posix_spawnp(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  output_ = std::move(readEnd);
}

ChildProcess::~ChildProcess() { terminate(); }

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!output_ || left.count() <= 0) return std::nullopt;
    pollfd entry{output_.get(), POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t count = ::read(output_.get(), buffer, sizeof buffer);
    if (count <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(count));
  }
}

int ChildProcess::terminate() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint64_t ChildProcess::peakResidentKiB() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  }
  return 0;
}

namespace {

// Fields of /proc/PID/stat after the command name, which may hold blanks: index 4 is the parent,
// 14 and 15 the user and system ticks. Empty when the process is gone.
std::vector<std::string> statFields(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto end = text.rfind(')');
  if (end == std::string::npos) return {};
  std::vector<std::string> fields{"", "", ""};  // pid, name, state come before index 3
  std::istringstream rest(text.substr(end + 2));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

double processorSecondsOf(const std::vector<std::string>& fields) {
  if (fields.size() <= 15) return 0;
  return static_cast<double>(std::stoull(fields[14]) + std::stoull(fields[15])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

double ChildProcess::processorSeconds() const { return pid_ > 0 ? processorSecondsOf(statFields(pid_)) : 0; }

double processTreeProcessorSeconds(pid_t pid) {
  double total = processorSecondsOf(statFields(pid));
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto fields = statFields(static_cast<pid_t>(std::stol(name)));
    if (fields.size() > 15 && fields[4] == std::to_string(pid)) total += processorSecondsOf(fields);
  }
  return total;
}

MachineProcessorTime machineProcessorTime() {
  std::ifstream stat("/proc/stat");
  std::string label;
  stat >> label;  // "cpu": the sum over all cores
  // user nice system idle iowait irq softirq steal: idle and iowait are the time not spent busy.
  unsigned long long value = 0, busy = 0;
  for (int index = 0; index < 8 && stat >> value; ++index) {
    if (index != 3 && index != 4) busy += value;
  }
  return {static_cast<double>(busy) / static_cast<double>(::sysconf(_SC_CLK_TCK)), std::thread::hardware_concurrency()};
}

std::uint16_t freeLoopbackPort() {
  FileDescriptor probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

FileDescriptor connectLoopback(std::uint16_t port) {
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  const int one = 1;
  setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return socket;
}

bool waitUntilListening(std::uint16_t port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (connectLoopback(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool sendAll(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t sent = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
    if (sent <= 0) {
      if (sent < 0 && errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(sent);
  }
  return true;
}

std::optional<std::string> findProgram(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::filesystem::path candidate = std::filesystem::path(std::string(rest.substr(0, colon))) / std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::string writeNginxConfiguration(const std::string& root, const std::string& name, std::uint16_t port,
                                    const std::string& listenOptions, const std::string& serverDirectives,
                                    const std::string& httpDirectives) {
  const std::string& r = root;
  const std::string path = r + "/" + name + ".conf";
  std::ofstream conf(path);
  conf << "daemon off;\nworker_processes 2;\npid " << r << "/" << name << ".pid;\nerror_log " << r << "/" << name
       << "-error.log warn;\n"
       << "events { worker_connections 4096; }\n"
       << "http {\n  access_log off;\n  sendfile on;\n  keepalive_timeout 0;\n"
       << "  client_body_temp_path " << r << "/nginx-temp/body;\n  proxy_temp_path " << r << "/nginx-temp/proxy;\n"
       << "  fastcgi_temp_path " << r << "/nginx-temp/fastcgi;\n  uwsgi_temp_path " << r << "/nginx-temp/uwsgi;\n"
       << "  scgi_temp_path " << r << "/nginx-temp/scgi;\n" << httpDirectives
       << "  server { listen 127.0.0.1:" << port << listenOptions << "; root " << r << "/www;\n" << serverDirectives
       << "  }\n}\n";
  return path;
}

std::string nginxProgram() {
  const auto nginx = findProgram("nginx");
  return nginx ? *nginx : "/usr/sbin/nginx";
}

}  // namespace nimbra::bench
