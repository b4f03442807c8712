#include "bench/support/CaptureFileAppender.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/FileDescriptor.h"

namespace nimbra::bench {

void appendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

void appendLinesAtRate(const std::filesystem::path& file, std::size_t rate, const std::atomic<bool>& stop,
                       std::atomic<std::size_t>& appended, const std::function<std::string(std::size_t n)>& line) {
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  const auto perBatch = std::max<std::size_t>(1, rate / 100);
  auto next = std::chrono::steady_clock::now();
  std::size_t n = 0;
  while (!stop.load()) {
    std::string batch;
    for (std::size_t i = 0; i < perBatch; ++i, ++n) batch += line(n);
    appendAll(fd.get(), batch);
    appended += perBatch;
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);
  }
}

}  // namespace nimbra::bench
