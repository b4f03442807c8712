#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "app/SingleInstanceNotice.h"
#include "platform/FileDescriptor.h"
#include "platform/FolderHandle.h"
#include "platform/PathRefusal.h"

class QSocketNotifier;

namespace nimbra {

// One running application per user. The first process holds an exclusive lock on a file in a
// private runtime folder (0700, the user's own) and listens on a local socket beside it; a later
// process finds the lock taken, asks the first over the socket to bring its window forward and
// then ends. Only the user can reach the socket, and the request is one short fixed line.
//
// The folders are tried in order, each checked as a private folder, and the first one usable holds
// the lock and the socket: every start of the user's tries the same folders the same way, so they
// meet in the same one. The lock and the socket are made, bound, reached and removed through the
// checked folder's descriptor, never by its path again: a folder swapped in after the check is
// not used, and the socket's address stays short however long the folder's path is.
class NimbraSingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Role {
    primary,    // this process runs the application
    secondary,  // another process does and was asked to show its window
    unchecked,  // no private runtime folder: run without the check
  };

  using RefusedFolder = SingleInstanceNotice::RefusedFolder;

  static constexpr std::chrono::milliseconds kDefaultTimeout{3000};

  explicit NimbraSingleInstance(std::vector<std::filesystem::path> runtimeFolders = defaultRuntimeFolders(),
                                QObject* parent = nullptr);
  explicit NimbraSingleInstance(std::filesystem::path runtimeFolder, QObject* parent = nullptr);
  ~NimbraSingleInstance() override;

  // $XDG_RUNTIME_DIR/nimbra-zorve when the variable names a folder, then a folder of the user's own
  // under the temporary folder (the only one when the variable is unset).
  static std::vector<std::filesystem::path> defaultRuntimeFolders();

  // Decides the role; a secondary waits up to `timeout` for the first process to answer (it may
  // still be starting) and counts as secondary even when no answer came, since the lock says
  // another instance runs.
  Role start(std::chrono::milliseconds timeout = kDefaultTimeout);

  // Stops listening and lets go of the lock (before an update starts the new program).
  void close();

  // The folder that holds the lock (primary or secondary).
  std::optional<std::filesystem::path> folder() const;
  // The folders tried and refused, in order.
  const std::vector<RefusedFolder>& refusedFolders() const { return refused_; }
  // For an unchecked start: that this window runs alone, which folders were refused and why, in
  // the interface language.
  std::optional<QString> runsAloneNotice() const;

 signals:
  // Another start asked for the window (main thread).
  void raiseRequested();

 private:
  bool askPrimaryToRaise(std::chrono::milliseconds timeout) const;
  void listen();
  void acceptConnections();

  std::vector<std::filesystem::path> candidates_;
  std::vector<RefusedFolder> refused_;
  std::optional<FolderHandle> folder_;
  FileDescriptor lock_;
  FileDescriptor listening_;
  std::unique_ptr<QSocketNotifier> notifier_;
  Role role_ = Role::unchecked;
};

}  // namespace nimbra
