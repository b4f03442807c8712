// Throughput and memory of the capture-event reader on a large generated capture file.
//
//   nimbra-bench-reader [--size-mib N] [--folder DIR] [--file PATH] [--cold-only]
//
// --file reads an existing capture file, or generates it there when missing, and keeps it; --cold-only
// runs just the cold reader phase, for profiling.
//
// Generates a capture file of N MiB (default 512) of full-payload records, then measures, each
// with the file evicted from and then warm in the page cache as noted:
//   raw read      pread of the whole file in 2 MiB blocks (baseline)
//   decode only   every line decoded into a CaptureEvent, no Base64, no fold (baseline)
//   reader cold   a fresh reader, pass after pass until caught up: decode, fold, budget, pruning
//   reader tail   the reader polling while another thread appends the same lines again
// and prints MB/s, CPU time, and the peak resident memory of each phase against the file size.

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/CaptureLine.h"
#include "platform/FileDescriptor.h"
#include "platform/ManualExecutor.h"
#include "records/CaptureEventDecoder.h"
#include "records/CaptureEventReader.h"
#include "tests/support/CaptureLineBuilder.h"

namespace {

using Clock = std::chrono::steady_clock;
using nimbra::CaptureEventReader;

constexpr std::size_t kPayloadLimit = 65'536;
constexpr std::size_t kConnections = 4'000;
constexpr double kMiB = 1024.0 * 1024.0;

// Peak resident memory since the last reset, from the kernel's own high-water mark.
std::size_t peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

std::size_t residentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

void resetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Records shaped like the proxy's, encoded by the capture writer's own encoder: per connection
// one request head, then responses of full 64 KiB chunks; one connection in four is decrypted
// HTTPS plaintext.
class LineGenerator {
 public:
  LineGenerator() {
    std::mt19937_64 random(42);
    for (auto& payload : payloads_) {
      payload.resize(kPayloadLimit);
      for (auto& b : payload) b = static_cast<char>(random());
    }
    head_ = "GET /api/items?page=1 HTTP/1.1\r\nHost: api.example.com\r\nUser-Agent: bench\r\n\r\n";
    head_.resize(512, 'h');
    connections_.reserve(kConnections);
    for (std::size_t i = 0; i < kConnections; ++i) {
      connections_.push_back(std::make_shared<const nimbra::CaptureConnectionInfo>(
          nimbra::CaptureConnectionInfo{nimbra::testing::testConnectionID(i), "api.example.com", 443}));
    }
  }

  std::string next() {
    const std::uint64_t connection = (sequence_ / 9) % kConnections;
    const bool request = sequence_ % 9 == 0;
    const bool plaintext = connection % 4 == 0;
    nimbra::CaptureEventRecord record;
    record.timestamp = 1'700'000'000.0 + static_cast<double>(sequence_) / 1000.0;
    record.connection = connections_[connection];
    record.direction = request ? nimbra::CaptureDirection::outbound : nimbra::CaptureDirection::inbound;
    record.captureType = plaintext ? nimbra::CaptureType::httpsPlaintext : nimbra::CaptureType::transport;
    record.decrypted = plaintext;
    record.keptPayload = request ? head_ : payloads_[sequence_ % payloads_.size()];
    record.length = record.keptPayload.size();
    ++sequence_;
    auto line = nimbra::encodeCaptureEventLine(record);
    if (!line) std::abort();
    return std::move(*line);
  }

 private:
  std::array<std::string, 8> payloads_;
  std::string head_;
  std::vector<std::shared_ptr<const nimbra::CaptureConnectionInfo>> connections_;
  std::uint64_t sequence_ = 0;
};

std::uint64_t generate(const std::filesystem::path& file, std::uint64_t bytes) {
  LineGenerator generator;
  nimbra::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  std::string block;
  std::uint64_t written = 0;
  while (written < bytes) {
    block += generator.next();
    if (block.size() >= 8 * 1024 * 1024 || written + block.size() >= bytes) {
      if (::write(fd.get(), block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
      written += block.size();
      block.clear();
    }
  }
  return written;
}

struct Measurement {
  const char* name = "";
  double seconds = 0;
  double cpu = 0;
  std::uint64_t bytes = 0;
  std::size_t peakResident = 0;
  std::string note;
  double megabytesPerSecond() const { return static_cast<double>(bytes) / 1e6 / seconds; }
  // Per second of processor time: the figure to trust on a busy machine.
  double megabytesPerCpuSecond() const { return static_cast<double>(bytes) / 1e6 / cpu; }
};

template <class Body>
Measurement measure(const char* name, Body body) {
  // Memory an earlier phase freed but the allocator still holds would count towards this one.
  malloc_trim(0);
  resetPeakResident();
  Measurement m;
  m.name = name;
  const auto cpuStart = cpuSeconds();
  const auto start = Clock::now();
  m.bytes = body(m);
  m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  m.cpu = cpuSeconds() - cpuStart;
  m.peakResident = peakResidentBytes();
  return m;
}

std::uint64_t rawRead(const std::filesystem::path& file) {
  nimbra::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  std::vector<char> block(CaptureEventReader::kMaximumReadBytes);
  std::uint64_t total = 0, checksum = 0;
  for (ssize_t n; (n = ::pread(fd.get(), block.data(), block.size(), static_cast<off_t>(total))) > 0;) {
    total += static_cast<std::uint64_t>(n);
    checksum += static_cast<unsigned char>(block[static_cast<std::size_t>(n) - 1]);
  }
  if (checksum == 1) std::puts("");  // keeps the reads from being optimised away
  return total;
}

std::uint64_t decodeOnly(const std::filesystem::path& file, std::uint64_t& events) {
  nimbra::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  nimbra::CaptureEventDecoder decoder;
  const std::size_t capacity = 2 * CaptureEventReader::kMaximumReadBytes + nimbra::CaptureEventDecoder::kRequiredPadding;
  std::vector<char> buffer(capacity);
  std::size_t held = 0;
  std::uint64_t total = 0;
  for (ssize_t n; (n = ::pread(fd.get(), buffer.data() + held, CaptureEventReader::kMaximumReadBytes,
                               static_cast<off_t>(total))) > 0;) {
    total += static_cast<std::uint64_t>(n);
    held += static_cast<std::size_t>(n);
    const char* cursor = buffer.data();
    const char* end = buffer.data() + held;
    while (const char* feed = static_cast<const char*>(std::memchr(cursor, '\n', static_cast<std::size_t>(end - cursor)))) {
      if (decoder.decodeInPaddedBuffer(std::string_view(cursor, static_cast<std::size_t>(feed - cursor)))) ++events;
      cursor = feed + 1;
    }
    held = static_cast<std::size_t>(end - cursor);
    std::memmove(buffer.data(), cursor, held);
  }
  return total;
}

// Each line of `file`, its line feed included, in file order.
template <class Visit>
void forEachLine(const std::filesystem::path& file, Visit visit) {
  nimbra::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  std::vector<char> buffer(CaptureEventReader::kMaximumReadBytes + CaptureEventReader::kMaximumUnfinishedLineBytes);
  std::size_t held = 0;
  std::uint64_t offset = 0;
  for (ssize_t n; (n = ::pread(fd.get(), buffer.data() + held, buffer.size() - held, static_cast<off_t>(offset))) > 0;) {
    offset += static_cast<std::uint64_t>(n);
    held += static_cast<std::size_t>(n);
    const char* cursor = buffer.data();
    const char* const end = buffer.data() + held;
    while (const char* feed = static_cast<const char*>(std::memchr(cursor, '\n', static_cast<std::size_t>(end - cursor)))) {
      visit(std::string_view(cursor, static_cast<std::size_t>(feed + 1 - cursor)));
      cursor = feed + 1;
    }
    held = static_cast<std::size_t>(end - cursor);
    std::memmove(buffer.data(), cursor, held);
  }
}

// Passes until the reader has caught up, asking for the session list every 16th pass as the
// window does now and then.
std::uint64_t readerPasses(CaptureEventReader& reader, nimbra::ManualExecutor& mainThread,
                           const std::filesystem::path& file, const std::atomic<bool>* writerDone,
                           std::int64_t& events, std::size_t& sessions) {
  std::uint64_t total = 0, revision = 0, pass = 0;
  for (;;) {
    std::optional<nimbra::CaptureEventReadResult> result;
    const bool wantsSessions = ++pass % 16 == 0;
    reader.scheduleReadIfIdle({file, wantsSessions, revision, 0},
                              [&](nimbra::CaptureEventReadResult r) { result = std::move(r); });
    mainThread.runUntil([&] { return result.has_value(); }, std::chrono::minutes(5));
    if (!result) std::abort();
    total += result->bytesRead;
    events += result->eventCount;
    revision = result->sessionRevision;
    if (result->sessions) sessions = result->sessions->size();
    if (result->bytesRead == 0) {
      if (!writerDone || writerDone->load()) {
        // One more pass after the writer stopped, so nothing it wrote last is missed.
        if (!writerDone) return total;
        std::optional<nimbra::CaptureEventReadResult> last;
        reader.scheduleReadIfIdle({file, true, 0, 0}, [&](nimbra::CaptureEventReadResult r) { last = std::move(r); });
        mainThread.runUntil([&] { return last.has_value(); }, std::chrono::minutes(5));
        total += last->bytesRead;
        events += last->eventCount;
        if (last->sessions) sessions = last->sessions->size();
        if (last->bytesRead == 0) return total;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
}

void print(const Measurement& m, const Measurement& raw, const Measurement& decode, std::uint64_t fileBytes) {
  std::printf("%-13s %8.0f MB/s  %6.2f s  cpu %6.2f s (%6.0f MB/cpu-s)  x%-6.2f raw  x%-6.2f decode  peak RSS %7.1f MiB (%.3f of file)  %s\n",
              m.name, m.megabytesPerSecond(), m.seconds, m.cpu, m.megabytesPerCpuSecond(),
              m.megabytesPerSecond() / raw.megabytesPerSecond(),
              m.megabytesPerSecond() / decode.megabytesPerSecond(), static_cast<double>(m.peakResident) / kMiB,
              static_cast<double>(m.peakResident) / static_cast<double>(fileBytes), m.note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t sizeMiB = 512;
  std::filesystem::path folder = std::filesystem::temp_directory_path();
  std::optional<std::filesystem::path> existing;
  bool coldOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--size-mib" && hasValue) sizeMiB = std::stoull(argv[++i]);
    else if (option == "--folder" && hasValue) folder = argv[++i];
    else if (option == "--file" && hasValue) existing = argv[++i];
    else if (option == "--cold-only") coldOnly = true;
  }
  const auto file = existing ? *existing : folder / ("nimbra-bench-reader-" + std::to_string(::getpid()) + ".jsonl");
  const auto tailFile = folder / ("nimbra-bench-reader-tail-" + std::to_string(::getpid()) + ".jsonl");

  std::uint64_t fileBytes = 0;
  if (existing && std::filesystem::exists(*existing)) {
    fileBytes = std::filesystem::file_size(file);
  } else {
    std::printf("generating %llu MiB of full-payload capture records in %s ...\n",
                static_cast<unsigned long long>(sizeMiB), folder.c_str());
    fileBytes = generate(file, sizeMiB * 1024 * 1024);
  }
  std::printf("file: %.1f MiB; resident before measuring: %.1f MiB; payload budget %.0f MiB\n\n",
              static_cast<double>(fileBytes) / kMiB, static_cast<double>(residentBytes()) / kMiB,
              static_cast<double>(CaptureEventReader::kPayloadBudgetBytes) / kMiB);

  if (coldOnly) {
    nimbra::ManualExecutor mainThread;
    rawRead(file);
    auto cold = measure("reader cold", [&](Measurement&) {
      CaptureEventReader reader(mainThread);
      std::int64_t events = 0;
      std::size_t sessions = 0;
      return readerPasses(reader, mainThread, file, nullptr, events, sessions);
    });
    std::printf("reader cold %.0f MB/s, peak RSS %.1f MiB\n", cold.megabytesPerSecond(),
                static_cast<double>(cold.peakResident) / kMiB);
    if (!existing) std::filesystem::remove(file);
    return 0;
  }

  rawRead(file);  // warm the page cache: every phase then measures the reader, not the disk
  auto raw = measure("raw read", [&](Measurement&) { return rawRead(file); });
  std::uint64_t decodedEvents = 0;
  auto decode = measure("decode only", [&](Measurement& m) {
    const auto bytes = decodeOnly(file, decodedEvents);
    m.note = std::to_string(decodedEvents) + " lines";
    return bytes;
  });

  nimbra::ManualExecutor mainThread;
  auto cold = measure("reader cold", [&](Measurement& m) {
    CaptureEventReader reader(mainThread);
    std::int64_t events = 0;
    std::size_t sessions = 0;
    const auto bytes = readerPasses(reader, mainThread, file, nullptr, events, sessions);
    m.note = std::to_string(events) + " lines, " + std::to_string(sessions) + " sessions listed";
    return bytes;
  });

  auto tail = measure("reader tail", [&](Measurement& m) {
    std::filesystem::remove(tailFile);
    CaptureEventReader reader(mainThread);
    std::atomic<bool> writerDone = false;
    std::thread writer([&] {
      nimbra::FileDescriptor out(::open(tailFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
      // One write per line, as the capture writer appends (without its per-line disk sync). The
      // lines are the measured file's, already encoded: encoding them again here would make this
      // phase measure the encoder rather than the reader.
      forEachLine(file, [&](std::string_view line) {
        if (::write(out.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
      });
      writerDone = true;
    });
    std::int64_t events = 0;
    std::size_t sessions = 0;
    const auto start = Clock::now();
    const auto bytes = readerPasses(reader, mainThread, tailFile, &writerDone, events, sessions);
    writer.join();
    m.note = std::to_string(events) + " lines, " + std::to_string(sessions) + " sessions; writer and reader together " +
             std::to_string(std::chrono::duration<double>(Clock::now() - start).count()).substr(0, 5) + " s";
    return bytes;
  });

  std::printf("%-13s %13s  %8s  %30s  %-10s  %-7s\n", "phase", "throughput", "time", "cpu", "vs raw", "vs decode");
  print(raw, raw, decode, fileBytes);
  print(decode, raw, decode, fileBytes);
  print(cold, raw, decode, fileBytes);
  print(tail, raw, decode, fileBytes);
  std::printf("\npeak RSS of the reader phases minus the payload budget: cold %.1f MiB, tail %.1f MiB\n",
              (static_cast<double>(cold.peakResident) - static_cast<double>(CaptureEventReader::kPayloadBudgetBytes)) / kMiB,
              (static_cast<double>(tail.peakResident) - static_cast<double>(CaptureEventReader::kPayloadBudgetBytes)) / kMiB);
  std::printf("target: reader cold >= 400 MB/s on one core: %s (%.0f MB/s wall, %.0f MB per cpu-second)\n",
              cold.megabytesPerSecond() >= 400 ? "met" : "NOT met", cold.megabytesPerSecond(), cold.megabytesPerCpuSecond());

  if (!existing) std::filesystem::remove(file);
  std::filesystem::remove(tailFile);
  return 0;
}
