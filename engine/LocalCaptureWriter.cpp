#include "engine/LocalCaptureWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <variant>

#include "engine/CaptureFileError.h"
#include "platform/FolderHandle.h"
#include "platform/FileDescriptor.h"

namespace nimbra {
namespace {

constexpr mode_t kCaptureFileMode = 0600;
// What one queued event costs beyond its Base64 payload (keys, flags, identifier).
constexpr std::size_t kEventLineOverheadBytes = 400;

std::error_code lastError() { return {errno, std::generic_category()}; }

std::atomic<std::uint64_t> ownTruncations{0};
// Raised before and after this process removes the capture file itself (see OwnRemoval).
std::atomic<std::uint64_t> ownRemovals{0};
std::atomic<std::uint64_t> fileRestarts{0};

// Shortens the file with the sequence raised before and after: a reader that finds the file
// shorter than it was also finds the sequence raised since it last looked.
int truncateMarked(int fd, off_t size) {
  ownTruncations.fetch_add(1);
  const int result = ::ftruncate(fd, size);
  ownTruncations.fetch_add(1);
  return result;
}

bool holdsSomethingElseThanARegularFile(int folder, const char* name) {
  struct stat info {};
  return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode);
}

// Opens the capture file in the folder for reading and writing, creating it when missing, without
// following a link and without waiting: a named pipe in its place would otherwise hold the open
// until some reader came, beyond the reach of a stop or SIGTERM. Only a regular file of the user's
// own is accepted; what is found first is looked at once more on the open file, so a swap in
// between changes nothing.
FileDescriptor openCaptureFile(int folder, const char* name, struct stat& info, std::error_code& error) {
  if (holdsSomethingElseThanARegularFile(folder, name)) {
    error = CaptureFileError::notRegularFile;
    return {};
  }
  FileDescriptor file(
      ::openat(folder, name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, kCaptureFileMode));
  if (!file) {
    const auto openError = lastError();
    error = holdsSomethingElseThanARegularFile(folder, name) ? std::error_code(CaptureFileError::notRegularFile) : openError;
    return {};
  }
  if (::fstat(file.get(), &info) != 0) {
    error = lastError();
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    error = CaptureFileError::notRegularFile;
    return {};
  }
  // Someone else's file could not be made private (its owner could read what is captured), and
  // its owner could take it away at any time.
  if (info.st_uid != ::geteuid()) {
    error = CaptureFileError::notTheUsersFile;
    return {};
  }
  // Writes to a regular file never wait anyway; the flag goes so nothing later depends on it.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

// True when the file ends inside a line: a run that ended in the middle of one (a crash, a full
// disk, a lost power) left it behind.
bool endsInsideALine(int fd, std::uint64_t size) {
  if (size == 0) return false;
  char last = '\n';
  return ::pread(fd, &last, 1, static_cast<off_t>(size - 1)) == 1 && last != '\n';
}

// The folder and the capture file in it, as a writer opens them.
struct OpenedCaptureFile {
  FolderHandle folder;
  FileDescriptor file;
  struct stat info {};
};

// Opens (creating when missing) the folder, 0700, and the file in it, 0600, positioned at its end;
// `refused` as for LocalCaptureWriter::open.
std::optional<OpenedCaptureFile> openFolderAndFile(const std::filesystem::path& directory, std::error_code& error,
                                                   PathRefusal* refused) {
  // The file is opened in the folder that was checked, whatever its path leads to by then.
  auto folder = FolderHandle::open(directory, FolderHandle::Use::privateFolder);
  if (!folder) {
    error = folder.refusal.errorCode();
    if (refused) *refused = folder.refusal;
    return std::nullopt;
  }
  const std::string name(kCaptureFileName);
  const auto refuseFile = [&] {
    if (!refused || error.category() != std::generic_category()) return;
    *refused = PathRefusal::because(PathRefusal::Reason::failed, directory / name, error.value());
    // A file the user took the write permission from says so, rather than "no permission".
    struct stat held {};
    if (error.value() == EACCES && ::fstatat(folder.folder->descriptor(), name.c_str(), &held, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_uid == ::geteuid() && (held.st_mode & S_IWUSR) == 0)
      refused->reason = PathRefusal::Reason::readOnly;
  };
  struct stat info {};
  FileDescriptor file = openCaptureFile(folder.folder->descriptor(), name.c_str(), info, error);
  if (!file) {
    refuseFile();
    return std::nullopt;
  }
  // A file left readable by others (an older build, a copy) holds traffic: make it private.
  if ((info.st_mode & 077) != 0 && ::fchmod(file.get(), kCaptureFileMode) != 0) {
    error = lastError();
    refuseFile();
    return std::nullopt;
  }
  if (::lseek(file.get(), 0, SEEK_END) < 0) {
    error = lastError();
    return std::nullopt;
  }
  return OpenedCaptureFile{std::move(*folder.folder), std::move(file), info};
}

std::size_t eventCost(const CaptureEventRecord& event) {
  const std::size_t host = event.connection ? event.connection->remoteHost.size() : 0;
  return (event.keptPayload.size() + 2) / 3 * 4 + kEventLineOverheadBytes + host;
}

std::size_t recordCost(const CaptureRecord& record) {
  std::size_t cost = 2;
  for (const auto& [key, value] : record) {
    cost += key.size() + 32;
    if (const auto* text = std::get_if<std::string>(&value)) cost += text->size() * 2;
  }
  return cost;
}

}  // namespace

struct LocalCaptureWriter::State {
  struct SummaryRequest {
    std::uint16_t port = 0;
  };
  struct FlushRequest {
    std::function<void()> completion;
  };
  using Item = std::variant<CaptureEventRecord, CaptureRecord, SummaryRequest, FlushRequest>;
  struct Queued {
    Item item;
    std::size_t cost = 0;
  };

  State(std::filesystem::path folderPath, const LocalProxyConfiguration& config, OpenedCaptureFile opened)
      : directory(std::move(folderPath)),
        fileURL(directory / std::string(kCaptureFileName)),
        configuration(config),
        ownRemovalsSeen(ownRemovals.load()) {
    takeFile(std::move(opened));
  }

  const std::filesystem::path directory;
  const std::filesystem::path fileURL;
  const LocalProxyConfiguration configuration;
  std::atomic<bool> paused{false};
  std::atomic<std::uint64_t> droppedEvents{0};
  std::atomic<std::uint64_t> byteCountView{0};

  // Held for one whole line (fit, rotate, write, sync, count) and by flush, clear and close, so
  // none of them ever lands in the middle of a line.
  std::mutex fileMutex;
  FileDescriptor file;
  // The folder the file was opened in, and which file that was: after each line the folder's
  // entry must still be that file, or the lines go where no one will ever read them.
  std::optional<FolderHandle> folder;
  dev_t fileDevice = 0;
  ino_t fileInode = 0;
  // This process's own removals as last seen while the file was still at its path.
  std::uint64_t ownRemovalsSeen = 0;
  // The application removed the file itself (a clear while the capture stops): what is still
  // written belongs to what was cleared, and no new file is begun for it.
  bool removedByItsApplication = false;
  // The port of the summary record, once written: a file begun again starts with one too.
  std::optional<std::uint16_t> summaryPort;
  std::uint64_t byteCount = 0;
  // Set when cutting back a failed line itself failed: the bytes past byteCount must go first.
  bool tailNeedsCut = false;
  // The file ends inside a line an earlier run left unfinished: the next line written after it
  // starts with a line feed of its own, so the torn line stays one bad line that readers skip
  // and the new line is read whole.
  bool tailIsTorn = false;
  FileOperations operations;

  // Guards the backlog, and the generation that every clear and close advances so that a line
  // taken from the backlog before either is not written after it.
  std::mutex queueMutex;
  std::condition_variable queueChanged;
  std::deque<Queued> backlog;
  // Encoded bytes queued or in the capture thread's current batch; added under queueMutex,
  // released by the capture thread line by line.
  std::atomic<std::size_t> backlogBytes{0};
  // Advanced under queueMutex; read by the capture thread with fileMutex held.
  std::atomic<std::uint64_t> clearGeneration{0};
  bool acceptsRecords = true;
  bool stopping = false;
  std::thread::id captureThread;

  void countDropped(std::uint64_t count = 1) { droppedEvents.fetch_add(count, std::memory_order_relaxed); }

  void setByteCount(std::uint64_t value) {
    byteCount = value;
    byteCountView.store(value, std::memory_order_relaxed);
  }

  void enqueue(Item item, std::size_t cost) {
    {
      std::lock_guard lock(queueMutex);
      if (acceptsRecords && backlogBytes.load() + cost <= kBacklogLimitBytes) {
        backlog.push_back(Queued{std::move(item), cost});
        backlogBytes += cost;
        queueChanged.notify_one();
        return;
      }
    }
    if (auto* flush = std::get_if<FlushRequest>(&item)) {
      if (flush->completion) flush->completion();
      return;
    }
    countDropped();
  }

  ssize_t writeAt(const void* data, std::size_t size, off_t offset) {
    if (operations.pwrite) return operations.pwrite(file.get(), data, size, offset);
    return ::pwrite(file.get(), data, size, offset);
  }

  int synchronize() {
    if (operations.fdatasync) return operations.fdatasync(file.get());
    return ::fdatasync(file.get());
  }

  // Removes whatever a failed line left past the counted size, so the next line starts clean.
  bool cutBackTo(std::uint64_t size) {
    tailNeedsCut = truncateMarked(file.get(), static_cast<off_t>(size)) != 0;
    return !tailNeedsCut;
  }

  // With fileMutex held, or before the capture thread starts.
  void takeFile(OpenedCaptureFile opened) {
    const auto size = static_cast<std::uint64_t>(opened.info.st_size);
    tailIsTorn = endsInsideALine(opened.file.get(), size);
    tailNeedsCut = false;
    file = std::move(opened.file);
    folder.emplace(std::move(opened.folder));
    fileDevice = opened.info.st_dev;
    fileInode = opened.info.st_ino;
    setByteCount(size);
  }

  // Fits one encoded line to the limit and appends it, in a new file at the path when the file
  // was removed or replaced meanwhile; with fileMutex held.
  void writeLine(const std::string& line) {
    if (!file) return countDropped();
    const bool written = appendLine(line);
    if (stillAtItsPath()) return;
    // Begun as a new writer begins it; the line that went into the removed file goes again.
    if (!beginAgain()) {
      if (written) countDropped();  // it went with the removed file
      return;
    }
    if (summaryPort) writeSummary(*summaryPort);
    if (written) appendLine(line);
  }

  void writeSummary(std::uint16_t port) {
    summaryPort = port;
    const auto line = encodeCaptureRecordLine(makeCaptureSummaryRecord(
        captureTimestampNow(), byteCount, configuration.jsonlLimitBytes, droppedEvents.load(std::memory_order_relaxed),
        port));
    if (!line) return countDropped();
    appendLine(*line);
  }

  // False when the folder's entry is no longer the open file: it was removed or replaced by
  // someone else than this process. One look at the folder's entry, beside the line's sync.
  bool stillAtItsPath() {
    if (removedByItsApplication) return true;
    const auto removals = ownRemovals.load();
    struct stat entry {};
    // The name is a string literal, so its view ends in a NUL: no copy for every line.
    if (::fstatat(folder->descriptor(), kCaptureFileName.data(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
      if (entry.st_dev == fileDevice && entry.st_ino == fileInode) {
        // An odd count is a removal under way: it counts as not seen yet.
        if (removals % 2 == 0) ownRemovalsSeen = removals;
        return true;
      }
    } else if (errno != ENOENT) {
      return true;  // cannot tell: the file stays
    }
    if (ownRemovals.load() != ownRemovalsSeen) {
      removedByItsApplication = true;
      return true;
    }
    return false;
  }

  bool beginAgain() {
    std::error_code error;
    auto opened = openFolderAndFile(directory, error, nullptr);
    if (!opened) return false;
    takeFile(std::move(*opened));
    fileRestarts.fetch_add(1);
    return true;
  }

  // Appends one line, fitted to the limit; true when it was written. With fileMutex held.
  bool appendLine(const std::string& line) {
    if (tailNeedsCut && !cutBackTo(byteCount)) return countDropped(), false;
    const std::uint64_t limit = std::max<std::uint64_t>(configuration.jsonlLimitBytes, 1);
    const std::uint64_t length = line.size();
    const std::uint64_t separated = length + (tailIsTorn ? 1 : 0);
    const bool fits = limit >= byteCount && limit - byteCount >= separated;
    if (!fits) {
      if (length > limit || !configuration.rotateCaptureFiles) return countDropped(), false;
      if (truncateMarked(file.get(), 0) != 0) return countDropped(), false;
      setByteCount(0);
      tailIsTorn = false;  // gone with the rest of the file
    }
    // Still one write per line: the line feed that ends a torn line goes with the new line.
    const std::string separatedLine = tailIsTorn ? "\n" + line : std::string();
    const std::string_view bytes = tailIsTorn ? std::string_view(separatedLine) : std::string_view(line);
    const std::uint64_t start = byteCount;
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t result =
          writeAt(bytes.data() + written, bytes.size() - written, static_cast<off_t>(start + written));
      if (result < 0 && errno == EINTR) continue;
      if (result <= 0) break;
      written += static_cast<std::size_t>(result);
    }
    if (written != bytes.size() || synchronize() != 0) {
      cutBackTo(start);
      countDropped();
      return false;
    }
    tailIsTorn = false;
    setByteCount(start + bytes.size());
    return true;
  }

  void process(Item& item, std::uint64_t generation) {
    if (auto* event = std::get_if<CaptureEventRecord>(&item)) {
      // The pause flag is read when the line is built, so records queued before a pause are not
      // written while it lasts.
      if (paused.load(std::memory_order_relaxed)) return;
      const auto line = encodeCaptureEventLine(*event);
      std::lock_guard lock(fileMutex);
      if (generation != currentGeneration()) return discardStale();  // cleared or closed meanwhile
      if (!line || line->empty()) return countDropped();
      writeLine(*line);
    } else if (auto* record = std::get_if<CaptureRecord>(&item)) {
      const auto line = encodeCaptureRecordLine(*record);
      std::lock_guard lock(fileMutex);
      if (generation != currentGeneration()) return discardStale();
      if (!line || line->empty()) return countDropped();
      writeLine(*line);
    } else if (auto* summary = std::get_if<SummaryRequest>(&item)) {
      std::lock_guard lock(fileMutex);
      if (generation != currentGeneration()) return discardStale();
      if (!file) return countDropped();
      // Into the file at the path: one removed since the last line gets its own summary first.
      if (!stillAtItsPath() && !beginAgain()) return countDropped();
      writeSummary(summary->port);
    } else if (auto* flush = std::get_if<FlushRequest>(&item)) {
      {
        std::lock_guard lock(fileMutex);
        if (file) synchronize();
      }
      if (flush->completion) flush->completion();
    }
  }

  // A line taken from the backlog before a clear is part of what was cleared; before a close it
  // is one more record the closed writer could not write.
  void discardStale() {
    std::lock_guard lock(queueMutex);
    if (!acceptsRecords) countDropped();
  }

  std::uint64_t currentGeneration() const { return clearGeneration.load(); }

  void run() {
    std::deque<Queued> batch;
    for (;;) {
      std::uint64_t generation = 0;
      {
        // The whole backlog at once, so that callers rarely meet the capture thread at the lock.
        std::unique_lock lock(queueMutex);
        queueChanged.wait(lock, [&] { return stopping || !backlog.empty(); });
        if (backlog.empty()) return;
        batch.swap(backlog);
        generation = clearGeneration.load();
      }
      for (auto& queued : batch) {
        process(queued.item, generation);
        backlogBytes -= queued.cost;
        queued.item = FlushRequest{};  // frees the payload now, not after the whole batch
      }
      batch.clear();
    }
  }

  // Takes the records out of the backlog, keeping flush requests; with queueMutex held.
  std::uint64_t discardQueuedRecords() {
    std::deque<Queued> kept;
    std::uint64_t discarded = 0;
    for (auto& queued : backlog) {
      if (std::holds_alternative<FlushRequest>(queued.item)) {
        kept.push_back(std::move(queued));
      } else {
        backlogBytes -= queued.cost;
        ++discarded;
      }
    }
    backlog = std::move(kept);
    return discarded;
  }
};

std::shared_ptr<LocalCaptureWriter> LocalCaptureWriter::open(const std::filesystem::path& directory,
                                                             const LocalProxyConfiguration& configuration,
                                                             std::error_code& error, PathRefusal* refused) {
  error.clear();
  auto opened = openFolderAndFile(directory, error, refused);
  if (!opened) return nullptr;
  auto state = std::make_shared<State>(directory, configuration, std::move(*opened));
  return std::shared_ptr<LocalCaptureWriter>(new LocalCaptureWriter(std::move(state)));
}

LocalCaptureWriter::LocalCaptureWriter(std::shared_ptr<State> state) : state_(std::move(state)) {
  thread_ = std::thread([state = state_] { state->run(); });
  std::lock_guard lock(state_->queueMutex);
  state_->captureThread = thread_.get_id();
}

LocalCaptureWriter::~LocalCaptureWriter() {
  close();
  {
    std::lock_guard lock(state_->queueMutex);
    state_->stopping = true;
  }
  state_->queueChanged.notify_all();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // dropped from a completion on the capture thread; it ends by itself
  } else if (thread_.joinable()) {
    thread_.join();
  }
}

const std::filesystem::path& LocalCaptureWriter::fileURL() const { return state_->fileURL; }
const LocalProxyConfiguration& LocalCaptureWriter::configuration() const { return state_->configuration; }
bool LocalCaptureWriter::isPaused() const { return state_->paused.load(std::memory_order_relaxed); }
void LocalCaptureWriter::setPaused(bool paused) { state_->paused.store(paused, std::memory_order_relaxed); }
std::uint64_t LocalCaptureWriter::byteCount() const { return state_->byteCountView.load(std::memory_order_relaxed); }
std::uint64_t LocalCaptureWriter::droppedEvents() const {
  return state_->droppedEvents.load(std::memory_order_relaxed);
}
std::uint64_t LocalCaptureWriter::ownTruncationSequence() { return ownTruncations.load(); }
std::uint64_t LocalCaptureWriter::ownFileRestarts() { return fileRestarts.load(); }

LocalCaptureWriter::OwnRemoval::OwnRemoval() { ownRemovals.fetch_add(1); }
LocalCaptureWriter::OwnRemoval::~OwnRemoval() { ownRemovals.fetch_add(1); }

void LocalCaptureWriter::writeCaptureEvent(CaptureEventRecord event) {
  const std::size_t cost = eventCost(event);
  state_->enqueue(std::move(event), cost);
}

void LocalCaptureWriter::writeCaptureLine(CaptureRecord record) {
  const std::size_t cost = recordCost(record);
  state_->enqueue(std::move(record), cost);
}

void LocalCaptureWriter::writeCaptureSummary(std::uint16_t port) {
  state_->enqueue(State::SummaryRequest{port}, kEventLineOverheadBytes);
}

void LocalCaptureWriter::flush(std::function<void()> completion) {
  state_->enqueue(State::FlushRequest{std::move(completion)}, 0);
}

void LocalCaptureWriter::flush() {
  bool onCaptureThread = false;
  {
    std::lock_guard lock(state_->queueMutex);
    onCaptureThread = state_->captureThread == std::this_thread::get_id();
  }
  if (onCaptureThread) {
    std::lock_guard lock(state_->fileMutex);
    if (state_->file) state_->synchronize();
    return;
  }
  std::promise<void> done;
  auto future = done.get_future();
  flush([&done] { done.set_value(); });
  future.wait();
}

std::error_code LocalCaptureWriter::clear() {
  // The backlog goes first, so the capture thread cannot start on a queued line while the clear
  // waits for the line being written; a line taken before this point is discarded by generation.
  std::uint64_t discarded = 0;
  {
    std::lock_guard queueLock(state_->queueMutex);
    discarded = state_->discardQueuedRecords();
    ++state_->clearGeneration;
  }
  std::lock_guard fileLock(state_->fileMutex);
  if (state_->file && truncateMarked(state_->file.get(), 0) != 0) {
    const auto error = lastError();
    state_->countDropped(discarded);
    return error;
  }
  state_->tailNeedsCut = false;
  state_->tailIsTorn = false;
  state_->setByteCount(0);
  state_->droppedEvents.store(0, std::memory_order_relaxed);
  return {};
}

void LocalCaptureWriter::close() {
  std::deque<State::Queued> flushes;
  std::uint64_t discarded = 0;
  {
    std::lock_guard queueLock(state_->queueMutex);
    state_->acceptsRecords = false;
    discarded = state_->discardQueuedRecords();
    ++state_->clearGeneration;
    flushes = std::move(state_->backlog);
    state_->backlog.clear();
  }
  state_->countDropped(discarded);
  {
    std::lock_guard fileLock(state_->fileMutex);
    if (state_->file) {
      state_->synchronize();
      state_->file.reset();
    }
  }
  for (auto& queued : flushes) {
    if (auto* flush = std::get_if<State::FlushRequest>(&queued.item); flush && flush->completion) flush->completion();
  }
}

bool LocalCaptureWriter::isOpen() const {
  std::lock_guard lock(state_->fileMutex);
  return static_cast<bool>(state_->file);
}

void LocalCaptureWriter::setFileOperationsForTesting(FileOperations operations) {
  std::lock_guard lock(state_->fileMutex);
  state_->operations = std::move(operations);
}

}  // namespace nimbra
