#pragma once

#include <chrono>
#include <filesystem>

#include <QObject>

#include "platform/FileDescriptor.h"

class QLocalServer;

namespace nimbra {

// One running application per user. The first process holds an exclusive lock on a file in a
// private runtime folder (0700, the user's own) and listens on a local socket beside it; a later
// process finds the lock taken, asks the first over the socket to bring its window forward and
// then ends. Only the user can reach the socket, and the request is one short fixed line.
class NimbraSingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Role {
    primary,    // this process runs the application
    secondary,  // another process does and was asked to show its window
    unchecked,  // no private runtime folder: run without the check
  };

  static constexpr std::chrono::milliseconds kDefaultTimeout{3000};

  explicit NimbraSingleInstance(std::filesystem::path runtimeFolder = defaultRuntimeFolder(), QObject* parent = nullptr);
  ~NimbraSingleInstance() override;

  // $XDG_RUNTIME_DIR/nimbra-zorve, or a folder of the user's own under the temporary folder.
  static std::filesystem::path defaultRuntimeFolder();

  // Decides the role; a secondary waits up to `timeout` for the first process to answer (it may
  // still be starting) and counts as secondary even when no answer came, since the lock says
  // another instance runs.
  Role start(std::chrono::milliseconds timeout = kDefaultTimeout);

  // Stops listening and lets go of the lock (before an update starts the new program).
  void close();

  const std::filesystem::path& socketPath() const { return socketPath_; }

 signals:
  // Another start asked for the window (main thread).
  void raiseRequested();

 private:
  bool askPrimaryToRaise(std::chrono::milliseconds timeout) const;
  void acceptConnections();

  std::filesystem::path folder_;
  std::filesystem::path socketPath_;
  FileDescriptor lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace nimbra
