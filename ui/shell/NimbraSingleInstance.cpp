#include "ui/shell/NimbraSingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <QLocalServer>
#include <QLocalSocket>

#include "platform/FolderHandle.h"
#include "platform/ApplicationIdentity.h"

namespace nimbra {
namespace {

constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaiseAnswer[] = "ok\n";
constexpr qint64 kLongestRequest = 64;

}  // namespace

NimbraSingleInstance::NimbraSingleInstance(std::filesystem::path runtimeFolder, QObject* parent)
    : QObject(parent), folder_(std::move(runtimeFolder)), socketPath_(folder_ / "instance.socket") {}

NimbraSingleInstance::~NimbraSingleInstance() { close(); }

std::filesystem::path NimbraSingleInstance::defaultRuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::filesystem::path(runtime) / std::string(kApplicationFolderName);
  return std::filesystem::temp_directory_path() /
         (std::string(kApplicationFolderName) + "-" + std::to_string(static_cast<unsigned long>(::getuid())));
}

NimbraSingleInstance::Role NimbraSingleInstance::start(std::chrono::milliseconds timeout) {
  // The folder must be a real directory of this user that nobody else can enter; a folder another
  // user prepared (or a link of someone else's on the way to it) is refused rather than used. The
  // lock is taken in the folder that was checked.
  const auto folder = FolderHandle::open(folder_, FolderHandle::Use::privateFolder);
  if (!folder) return Role::unchecked;
  lock_.reset(::openat(folder.folder->descriptor(), "instance.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock_) return Role::unchecked;
  if (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
    lock_.reset();
    askPrimaryToRaise(timeout);
    return Role::secondary;
  }
  // The lock is ours: a socket file left by a process that died is stale.
  QLocalServer::removeServer(QString::fromStdString(socketPath_.string()));
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(QString::fromStdString(socketPath_.string()))) {
    delete server_;
    server_ = nullptr;
    return Role::primary;  // runs all the same; later starts just cannot raise this window
  }
  connect(server_, &QLocalServer::newConnection, this, &NimbraSingleInstance::acceptConnections);
  return Role::primary;
}

void NimbraSingleInstance::close() {
  if (server_) {
    server_->close();
    delete server_;
    server_ = nullptr;
  }
  lock_.reset();
}

void NimbraSingleInstance::acceptConnections() {
  while (QLocalSocket* client = server_->nextPendingConnection()) {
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
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const QString name = QString::fromStdString(socketPath_.string());
  while (std::chrono::steady_clock::now() < deadline) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(200)) {
      socket.write(kRaiseRequest);
      socket.flush();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      while (!socket.canReadLine() && socket.waitForReadyRead(static_cast<int>(std::max<long long>(left.count(), 1)))) {
      }
      return socket.readLine(kLongestRequest) == kRaiseAnswer;
    }
    // The first process may not be listening yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace nimbra
