#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace nimbra::test {

// Watches one file for opens and reads by anyone, this process included, so a test notices when
// showing captured data made the application read a file of this machine.
class FileReadWatch {
 public:
  explicit FileReadWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
  }
  FileReadWatch(const FileReadWatch&) = delete;
  FileReadWatch& operator=(const FileReadWatch&) = delete;
  ~FileReadWatch() { ::close(fd_); }

  // Number of opens and reads since the last call.
  int take() {
    int events = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
      for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
        ++events;
    return events;
  }

 private:
  int fd_;
};

// Writes `bytes` to `path`; false when it cannot.
inline bool writeFile(const std::string& path, const QByteArray& bytes) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace nimbra::test
