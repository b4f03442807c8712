#include "ui/shell/NimbraSingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <QLocalSocket>
#include <QSocketNotifier>

#include "platform/ApplicationIdentity.h"

namespace nimbra {
namespace {

constexpr char kLockName[] = "instance.lock";
constexpr char kSocketName[] = "instance.socket";
constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaiseAnswer[] = "ok\n";
constexpr qint64 kLongestRequest = 64;
constexpr int kPendingConnections = 8;

// `name` in the held folder, named through the process's own descriptor of it: whatever is put
// at the folder's path later, this reaches the folder that was checked, and it fits a socket
// address however long the folder's path is.
std::optional<sockaddr_un> addressIn(const FolderHandle& folder, const char* name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(folder.descriptor()) + "/" + name;
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Why the lock file could not be opened in the checked folder: one left by a run as root (or
// made read-only) is named with its owner or its mode, not as a folder that cannot be entered.
PathRefusal lockRefusal(const FolderHandle& folder, int error) {
  using Reason = PathRefusal::Reason;
  const auto lock = folder.reached() / kLockName;
  struct stat status {};
  if (::fstatat(folder.descriptor(), kLockName, &status, AT_SYMLINK_NOFOLLOW) != 0)
    return error == EACCES || error == EPERM ? PathRefusal::because(Reason::notWritable, folder.reached(), error)
                                             : PathRefusal::because(Reason::failed, lock, error);
  if (status.st_uid != ::geteuid()) return PathRefusal::because(Reason::anotherUsersFile, lock, error, status.st_uid);
  if (error == EACCES) return PathRefusal::because(Reason::readOnly, lock, error);
  return PathRefusal::because(Reason::failed, lock, error);
}

}  // namespace

NimbraSingleInstance::NimbraSingleInstance(std::vector<std::filesystem::path> runtimeFolders, QObject* parent)
    : QObject(parent), candidates_(std::move(runtimeFolders)) {}

NimbraSingleInstance::NimbraSingleInstance(std::filesystem::path runtimeFolder, QObject* parent)
    : NimbraSingleInstance(std::vector<std::filesystem::path>{std::move(runtimeFolder)}, parent) {}

NimbraSingleInstance::~NimbraSingleInstance() { close(); }

std::vector<std::filesystem::path> NimbraSingleInstance::defaultRuntimeFolders() {
  std::vector<std::filesystem::path> folders;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') folders.push_back(std::filesystem::path(runtime) / std::string(kApplicationFolderName));
  std::error_code ignored;
  folders.push_back(std::filesystem::temp_directory_path(ignored) /
                    (std::string(kApplicationFolderName) + "-" + std::to_string(static_cast<unsigned long>(::getuid()))));
  if (folders.back().is_relative()) folders.back() = "/tmp" / folders.back().filename();
  return folders;
}

NimbraSingleInstance::Role NimbraSingleInstance::start(std::chrono::milliseconds timeout) {
  // Each folder must be a real directory of this user that nobody else can enter; a folder another
  // user prepared (or a link of someone else's on the way to it) is refused rather than used, and
  // so is one this user cannot enter or make (root's runtime folder after `su`). The next folder
  // is tried then, so that a second start with the same environment meets the first in the same
  // folder.
  for (const auto& candidate : candidates_) {
    auto opening = FolderHandle::open(candidate, FolderHandle::Use::privateFolder);
    if (!opening) {
      refused_.push_back({candidate, std::move(opening.refusal)});
      continue;
    }
    FileDescriptor lock(::openat(opening.folder->descriptor(), kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) {
      refused_.push_back({candidate, lockRefusal(*opening.folder, errno)});
      continue;
    }
    folder_ = std::move(opening.folder);
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
      role_ = Role::secondary;
      askPrimaryToRaise(timeout);
      folder_.reset();
      return role_;
    }
    lock_ = std::move(lock);
    role_ = Role::primary;
    listen();
    return role_;
  }
  role_ = Role::unchecked;
  return role_;
}

void NimbraSingleInstance::listen() {
  const auto address = addressIn(*folder_, kSocketName);
  if (!address) return;
  // The lock is ours: a socket file left by a process that died is stale.
  ::unlinkat(folder_->descriptor(), kSocketName, 0);
  FileDescriptor listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listening || ::bind(listening.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) return;
  // Runs all the same when it cannot listen; later starts just cannot raise this window.
  if (::listen(listening.get(), kPendingConnections) != 0) {
    ::unlinkat(folder_->descriptor(), kSocketName, 0);
    return;
  }
  ::fchmodat(folder_->descriptor(), kSocketName, S_IRUSR | S_IWUSR, 0);
  listening_ = std::move(listening);
  notifier_ = std::make_unique<QSocketNotifier>(listening_.get(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &NimbraSingleInstance::acceptConnections);
}

void NimbraSingleInstance::close() {
  notifier_.reset();
  if (listening_) {
    listening_.reset();
    // While the lock is still held: a start after this one lays its own socket.
    if (folder_) ::unlinkat(folder_->descriptor(), kSocketName, 0);
  }
  lock_.reset();
  folder_.reset();
}

std::optional<std::filesystem::path> NimbraSingleInstance::folder() const {
  if (!folder_) return std::nullopt;
  return folder_->path();
}

std::optional<QString> NimbraSingleInstance::runsAloneNotice() const {
  if (role_ != Role::unchecked || refused_.empty()) return std::nullopt;
  return SingleInstanceNotice::runsAlone(refused_);
}

void NimbraSingleInstance::acceptConnections() {
  for (;;) {
    FileDescriptor accepted(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!accepted) return;
    auto* client = new QLocalSocket(this);
    if (!client->setSocketDescriptor(accepted.get())) {
      delete client;
      continue;
    }
    accepted.release();  // the socket closes it
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QLocalSocket::readyRead, this, [this, client] {
      if (!client->canReadLine()) {
        if (client->bytesAvailable() > kLongestRequest) client->abort();
        return;
      }
      const QByteArray line = client->readLine(kLongestRequest);
      if (line == kRaiseRequest) {
        emit raiseRequested();
        client->write(kRaiseAnswer);
        client->flush();
      }
      client->disconnectFromServer();
    });
  }
}

// Runs before this process has a window or an event loop, so it may wait: it only decides
// whether to exit.
bool NimbraSingleInstance::askPrimaryToRaise(std::chrono::milliseconds timeout) const {
  const auto address = addressIn(*folder_, kSocketName);
  if (!address) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return false;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
      // The first process may not be listening yet.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // A first process that ends meanwhile closes the socket: no SIGPIPE for that.
    if (::send(socket.get(), kRaiseRequest, sizeof(kRaiseRequest) - 1, MSG_NOSIGNAL) != sizeof(kRaiseRequest) - 1)
      return false;
    std::string answer;
    while (answer.find('\n') == std::string::npos && answer.size() < static_cast<std::size_t>(kLongestRequest)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd waiting{socket.get(), POLLIN, 0};
      const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char buffer[kLongestRequest];
      const ssize_t got = ::read(socket.get(), buffer, sizeof(buffer));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      answer.append(buffer, static_cast<std::size_t>(got));
    }
    return answer == kRaiseAnswer;
  }
  return false;
}

}  // namespace nimbra
