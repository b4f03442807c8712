#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QThread>

namespace nimbra::test {

class FileChooserPortalObject;

// The desktop portal on the bus at `busAddress`. With a `choice`, it offers a file chooser, as a desktop
// that has one does: it reports version 3 of org.freedesktop.portal.FileChooser and answers every
// SaveFile as a user who picks `choice` would. Without one, it only holds the portal's name: a
// desktop that offers no file chooser. It runs on a thread and a bus connection of its own, so the
// test's thread may block on a child process meanwhile.
//
// A client subscribes to the answer only after the call returned, so the answer waits until the
// client has subscribed: the client registers kFileWindowBarrierPath with a method Sync() of
// kFileWindowBarrierInterface, answered by its main thread, and the portal sends the answer after
// two such calls and a Ping to the client's bus thread came back (messages of one connection keep
// their order).
class FakeFileChooserPortal {
 public:
  static constexpr const char* kFileWindowBarrierPath = "/org/nimbra/test/FileWindowBarrier";
  static constexpr const char* kFileWindowBarrierInterface = "org.nimbra.test.FileWindowBarrier";

  struct Request {
    QString method;       // "SaveFile" or "OpenFile"
    QString currentName;  // the suggested file name (SaveFile)
  };

  FakeFileChooserPortal(const std::string& busAddress, std::optional<std::filesystem::path> choice);
  ~FakeFileChooserPortal();
  FakeFileChooserPortal(const FakeFileChooserPortal&) = delete;
  FakeFileChooserPortal& operator=(const FakeFileChooserPortal&) = delete;

  // Whether it owns the portal's name on the bus.
  bool isRegistered() const { return registered_; }
  std::vector<Request> requests() const;

 private:
  friend class FileChooserPortalObject;
  void record(Request request);

  QThread thread_;
  FileChooserPortalObject* object_ = nullptr;  // lives on thread_, which deletes it as it ends
  bool registered_ = false;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

}  // namespace nimbra::test
