#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/ApplicationDataFolder.h"
#include "platform/ApplicationIdentity.h"
#include "platform/AtomicFile.h"
#include "platform/Base64.h"
#include "platform/DescriptorIO.h"
#include "platform/FileDescriptor.h"
#include "platform/Utf8.h"

namespace nimbra {
namespace {

using nlohmann::json;

// Data values are stored as {"data": "<base64>"} so they stay apart from text.
constexpr const char* kDataTag = "data";

json toJson(const DefaultsValue& value) {
  return std::visit(
      [](const auto& v) -> json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, DefaultsData>) {
          return json{{kDataTag, base64Encode(std::span<const std::uint8_t>(v))}};
        } else {
          return json(v);
        }
      },
      value);
}

std::optional<DefaultsValue> fromJson(const json& j) {
  switch (j.type()) {
    case json::value_t::boolean: return DefaultsValue(j.get<bool>());
    case json::value_t::number_integer: return DefaultsValue(j.get<std::int64_t>());
    case json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return DefaultsValue(static_cast<std::int64_t>(u));
    }
    case json::value_t::number_float: return DefaultsValue(j.get<double>());
    case json::value_t::string: return DefaultsValue(j.get<std::string>());
    case json::value_t::array: {
      std::vector<std::string> list;
      for (const auto& item : j) {
        if (!item.is_string()) return std::nullopt;
        list.push_back(item.get<std::string>());
      }
      return DefaultsValue(std::move(list));
    }
    case json::value_t::object: {
      if (j.size() != 1 || !j.contains(kDataTag) || !j[kDataTag].is_string()) return std::nullopt;
      auto bytes = base64Decode(j[kDataTag].get<std::string>());
      if (!bytes) return std::nullopt;
      return DefaultsValue(std::move(*bytes));
    }
    default: return std::nullopt;
  }
}

// The file as it is on disk: its JSON object, nothing (no file), or what keeps it from being read.
struct FileContent {
  enum class State { missing, object, unreadable };
  State state = State::missing;
  json root;
  // unreadable: the bytes as read, empty when they could not be read.
  std::string bytes;
  UserDefaults::UnreadableFile problem;
};

std::size_t lineAt(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

std::size_t firstMalformedUTF8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto length = utf8SequenceLength(text, i);
    if (length == 0) return i;
    i += length;
  }
  return i;
}

FileContent readFileContent(const std::filesystem::path& file) {
  using Problem = UserDefaults::UnreadableFile::Problem;
  FileContent content;
  // Not blocking: a named pipe in the file's place reads as empty instead of holding the start.
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd && (errno == ENOENT || errno == ENOTDIR)) return content;
  content.state = FileContent::State::unreadable;
  if (!fd || !readAtMost(fd.get(), std::numeric_limits<std::size_t>::max(), content.bytes)) {
    content.problem.problem = Problem::cannotOpen;
    content.problem.systemError = errno;
    content.bytes.clear();
    return content;
  }
  const std::string_view text = content.bytes;
  if (const auto malformed = firstMalformedUTF8(text); malformed < text.size()) {
    content.problem.problem = Problem::notUTF8;
    content.problem.line = lineAt(text, malformed);
    return content;
  }
  // The parser takes a NUL byte for the end of its input: whatever follows one would be read as
  // nothing and dropped by the next write. JSON has no place for the byte itself.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    content.problem.problem = Problem::malformed;
    content.problem.line = lineAt(text, nul);
    return content;
  }
  try {
    content.root = json::parse(text);
  } catch (const json::exception& error) {
    content.problem.problem = Problem::malformed;
    // Where the parser gave up, or, for a file cut short, the last thing written in it.
    std::size_t offset = text.size();
    if (const auto* parseError = dynamic_cast<const json::parse_error*>(&error); parseError && parseError->byte > 0)
      offset = parseError->byte - 1;
    const auto lastWritten = text.find_last_not_of(" \t\r\n");
    content.problem.line = lineAt(text, std::min(offset, lastWritten == std::string_view::npos ? 0 : lastWritten));
    return content;
  }
  if (!content.root.is_object()) {
    content.problem.problem = Problem::notAnObject;
    return content;
  }
  content.state = FileContent::State::object;
  return content;
}

std::map<std::string, DefaultsValue, std::less<>> valuesOf(const json& root) {
  std::map<std::string, DefaultsValue, std::less<>> values;
  for (const auto& [key, item] : root.items()) {
    if (auto value = fromJson(item)) values.emplace(key, std::move(*value));
  }
  return values;
}

std::string localTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

bool holdsExactly(int folder, const std::string& name, std::string_view bytes) {
  FileDescriptor fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) != bytes.size())
    return false;
  std::string held;
  return readAtMost(fd.get(), bytes.size(), held) && held == bytes;
}

// Keeps the bytes of an unreadable settings file beside it, on disk before this returns; the
// copy's path, or none when it could not be made. The same bytes kept before (by an earlier start
// with the same broken file) are not kept twice.
std::optional<std::filesystem::path> keepBeside(const std::filesystem::path& file, std::string_view bytes) {
  const auto folderPath = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  FileDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat folderInfo {};
  if (!folder || ::fstat(folder.get(), &folderInfo) != 0) return std::nullopt;
  // A folder the user made read-only gets no copy, root or not: the file is left alone instead.
  if ((folderInfo.st_mode & S_IWUSR) == 0) return std::nullopt;
  const std::string prefix = file.filename().string() + ".unreadable-";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folderPath, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && holdsExactly(folder.get(), name, bytes)) return folderPath / name;
  }
  const std::string stamp = localTimeStamp();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string name = prefix + stamp + (attempt == 1 ? std::string() : "-" + std::to_string(attempt));
    FileDescriptor copy(::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    if (::fchmod(copy.get(), 0600) != 0 || !writeAll(copy.get(), bytes) || ::fsync(copy.get()) != 0 ||
        ::close(copy.release()) != 0) {
      ::unlinkat(folder.get(), name.c_str(), 0);
      return std::nullopt;
    }
    // The copy's name on disk before the file it keeps can be replaced.
    if (::fsync(folder.get()) != 0) return std::nullopt;
    return folderPath / name;
  }
  return std::nullopt;
}

using ValueMap = std::map<std::string, DefaultsValue, std::less<>>;

// The file a write replaces: `file` itself, or, when it is a symbolic link, the file the link
// leads to, so that the link stays and what it points to is what changes. A link that leads
// nowhere is replaced itself, and the user learns so.
std::filesystem::path writeTargetOf(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file, error))) return file;
  auto target = std::filesystem::canonical(file, error);
  if (!error) return target;
  std::fprintf(stderr, "nimbra-zorve: %s is a symbolic link that leads nowhere (%s); it is replaced by a regular file\n",
               file.c_str(), error.message().c_str());
  return file;
}

// The values a run takes as those it started with, gathered by noteStartingValues() on its
// thread.
struct StartingValuesNote {
  const UserDefaults* store = nullptr;
  ValueMap values;
};
thread_local StartingValuesNote* tStartingValuesNote = nullptr;

// What the keys changed inside one storeTogether() held before, to put back when its write fails.
// One per call on the calling thread's stack; calls nest.
struct UndoLog {
  const UserDefaults* store = nullptr;
  std::map<std::string, std::optional<DefaultsValue>, std::less<>> previous;
  UndoLog* outer = nullptr;
};
thread_local UndoLog* tInnermostUndoLog = nullptr;

// Notes the value a key had before its first change inside every open storeTogether() of `store`
// on this thread.
void rememberPrevious(const UserDefaults& store, std::string_view key, const ValueMap& values) {
  for (UndoLog* log = tInnermostUndoLog; log != nullptr; log = log->outer) {
    if (log->store != &store || log->previous.find(key) != log->previous.end()) continue;
    const auto current = values.find(key);
    log->previous.emplace(std::string(key), current == values.end() ? std::nullopt
                                                                    : std::optional<DefaultsValue>(current->second));
  }
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) { values_ = load(); }

void UserDefaults::noteStartingValues(const std::function<void(UserDefaults&)>& store) {
  StartingValuesNote note{this, {}};
  StartingValuesNote* const outer = std::exchange(tStartingValuesNote, &note);
  store(*this);
  tStartingValuesNote = outer;
  std::lock_guard lock(mutex_);
  if (!startedWithoutFile_) return;
  for (auto& [key, value] : note.values) startingValues_.insert_or_assign(key, std::move(value));
}

std::map<std::string, DefaultsValue, std::less<>> UserDefaults::load() {
  FileContent content = readFileContent(file_);
  std::optional<UnreadableFile> unreadable;
  if (content.state == FileContent::State::unreadable) {
    unreadable = content.problem;
    // Kept now, before anything can be written, so that the one who reads this learns where.
    if (content.problem.problem != UnreadableFile::Problem::cannotOpen) unreadable->keptCopy = keepBeside(file_, content.bytes);
  }
  std::lock_guard lock(mutex_);
  unreadableFile_ = unreadable;
  leaveUnreadableFileAlone_ = unreadable && !unreadable->keptCopy;
  waitingForUnreadableFile_ = leaveUnreadableFileAlone_;
  startedWithoutFile_ = unreadable.has_value();
  startingValues_.clear();
  writtenSinceLoad_.clear();
  changedByUser_.clear();
  return content.state == FileContent::State::object ? valuesOf(content.root) : ValueMap{};
}

bool UserDefaults::isWaitingForUnreadableFile() const {
  std::lock_guard lock(mutex_);
  return waitingForUnreadableFile_;
}

std::optional<UserDefaults::UnreadableFile> UserDefaults::unreadableFile() const {
  std::lock_guard lock(mutex_);
  return unreadableFile_;
}

std::filesystem::path UserDefaults::standardFilePath() {
  std::filesystem::path base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / std::string(kApplicationFolderName) / "defaults.json";
}

UserDefaults& UserDefaults::standard() {
  static UserDefaults defaults(standardFilePath());
  return defaults;
}

std::optional<DefaultsValue> UserDefaults::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool UserDefaults::contains(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.find(key) != values_.end();
}

namespace {
template <class T>
std::optional<T> typed(const std::optional<DefaultsValue>& value) {
  if (!value) return std::nullopt;
  if (const T* v = std::get_if<T>(&*value)) return *v;
  return std::nullopt;
}
}  // namespace

std::optional<bool> UserDefaults::boolValue(std::string_view key) const { return typed<bool>(value(key)); }
std::optional<std::int64_t> UserDefaults::integerValue(std::string_view key) const {
  return typed<std::int64_t>(value(key));
}
std::optional<double> UserDefaults::doubleValue(std::string_view key) const {
  auto stored = value(key);
  if (auto integer = typed<std::int64_t>(stored)) return static_cast<double>(*integer);
  return typed<double>(stored);
}
std::optional<std::string> UserDefaults::stringValue(std::string_view key) const {
  return typed<std::string>(value(key));
}
std::optional<std::vector<std::string>> UserDefaults::stringListValue(std::string_view key) const {
  return typed<std::vector<std::string>>(value(key));
}
std::optional<DefaultsData> UserDefaults::dataValue(std::string_view key) const {
  return typed<DefaultsData>(value(key));
}

void UserDefaults::countAsChanged(std::initializer_list<std::string_view> keys) {
  std::lock_guard lock(mutex_);
  if (!startedWithoutFile_) return;
  for (const auto key : keys) changedByUser_.emplace(key);
}

bool UserDefaults::change(std::string_view key, std::optional<DefaultsValue> value) {
  std::lock_guard lock(mutex_);
  rememberPrevious(*this, key, values_);
  // The value the run started with, set again and never changed by the user: nothing the user
  // changed, so the file keeps what it holds. A key the user changed, one this run has put in the
  // file, or one whose write is under way is a change whatever its value.
  bool asStarted = false;
  if (value && startedWithoutFile_ && writtenSinceLoad_.find(key) == writtenSinceLoad_.end() &&
      changedByUser_.find(key) == changedByUser_.end() && beingWritten_.find(key) == beingWritten_.end()) {
    const auto start = startingValues_.find(key);
    asStarted = start != startingValues_.end() && start->second == *value;
  }
  if (startedWithoutFile_ && !asStarted) changedByUser_.emplace(key);
  if (value) {
    values_.insert_or_assign(std::string(key), std::move(*value));
  } else {
    values_.erase(std::string(key));
  }
  if (asStarted) {
    if (auto waiting = unwritten_.find(key); waiting != unwritten_.end()) unwritten_.erase(waiting);
  } else {
    unwritten_.emplace(key);
  }
  return openBatches_ == 0;
}

bool UserDefaults::set(std::string_view key, DefaultsValue value) {
  if (tStartingValuesNote && tStartingValuesNote->store == this) {
    tStartingValuesNote->values.insert_or_assign(std::string(key), std::move(value));
    return true;
  }
  const bool stored = !change(key, std::move(value)) || writePending();
  notify(std::string(key));
  return stored;
}

bool UserDefaults::remove(std::string_view key) {
  if (tStartingValuesNote && tStartingValuesNote->store == this) return true;
  if (!contains(key)) return true;
  const bool stored = !change(key, std::nullopt) || writePending();
  notify(std::string(key));
  return stored;
}

bool UserDefaults::flush() { return writePending(); }

bool UserDefaults::storeTogether(const std::function<void(UserDefaults&)>& changes) {
  UndoLog log{this, {}, tInnermostUndoLog};
  std::set<std::string, std::less<>> unwrittenBefore;
  {
    std::lock_guard lock(mutex_);
    // Like a batch while the changes are made, so that none of them writes the file alone.
    ++openBatches_;
    unwrittenBefore = unwritten_;
  }
  {
    // Closed however `changes` ends.
    struct Recording {
      UserDefaults& store;
      UndoLog& log;
      explicit Recording(UserDefaults& s, UndoLog& l) : store(s), log(l) { tInnermostUndoLog = &log; }
      ~Recording() {
        tInnermostUndoLog = log.outer;
        std::lock_guard lock(store.mutex_);
        // A batch that ended meanwhile has its write wait for this one to be over.
        if (--store.openBatches_ == 0 && store.writeWanted_) store.writerWake_.notify_one();
      }
      Recording(const Recording&) = delete;
      Recording& operator=(const Recording&) = delete;
    } recording(*this, log);
    changes(*this);
  }
  if (writePending()) return true;

  std::vector<std::string> restored;
  {
    std::lock_guard lock(mutex_);
    for (auto& [key, previous] : log.previous) {
      // The writer thread may have taken the key to the file meanwhile; then it stays.
      if (unwritten_.find(key) == unwritten_.end()) continue;
      if (previous) {
        values_.insert_or_assign(key, std::move(*previous));
      } else {
        values_.erase(key);
      }
      // The file still holds what the key held before, unless that too was waiting for it.
      if (unwrittenBefore.find(key) == unwrittenBefore.end()) unwritten_.erase(key);
      restored.push_back(key);
    }
  }
  for (const auto& key : restored) notify(key);
  return false;
}

void UserDefaults::reload() {
  writePending();
  std::lock_guard writing(writeMutex_);
  auto loaded = load();
  std::lock_guard lock(mutex_);
  // A change that could not be written, or came meanwhile, stays: the file has not seen it.
  for (const auto& key : unwritten_) {
    if (auto ours = values_.find(key); ours != values_.end()) {
      loaded.insert_or_assign(key, ours->second);
    } else {
      loaded.erase(key);
    }
  }
  values_ = std::move(loaded);
}

UserDefaults::WriteBatch::WriteBatch(UserDefaults& defaults, WriteCompletion whenWritten)
    : defaults_(defaults), whenWritten_(std::move(whenWritten)) {
  std::lock_guard lock(defaults_.mutex_);
  ++defaults_.openBatches_;
}

UserDefaults::WriteBatch::~WriteBatch() { defaults_.endBatch(std::move(whenWritten_)); }

void UserDefaults::endBatch(WriteCompletion whenWritten) {
  std::lock_guard lock(mutex_);
  if (whenWritten) waitingForWrite_.push_back(std::move(whenWritten));
  // A completion waits for a write even when nothing seems pending: a write under way on another
  // thread may hold its batch's changes and still fail.
  if (--openBatches_ > 0 || (unwritten_.empty() && waitingForWrite_.empty())) return;
  writeWanted_ = true;
  if (!writer_.joinable()) writer_ = std::thread([this] { runWriter(); });
  writerWake_.notify_one();
}

void UserDefaults::runWriter() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // A batch opened meanwhile joins this write: the burst is written once, when it ends.
    writerWake_.wait(lock, [this] { return stopping_ || (writeWanted_ && openBatches_ == 0); });
    if (stopping_) return;
    writeWanted_ = false;
    // Taken before the write: a batch that ends after this point waits for the next one.
    auto completions = std::exchange(waitingForWrite_, {});
    lock.unlock();
    const bool written = writePending();
    for (const auto& completion : completions) completion(written);
    lock.lock();
  }
}

UserDefaults::~UserDefaults() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    writerWake_.notify_one();
  }
  if (writer_.joinable()) writer_.join();
  writePending();
}

std::uint64_t UserDefaults::addObserver(Observer observer) {
  std::lock_guard lock(observersMutex_);
  const auto token = nextObserver_++;
  observers_.emplace(token, std::make_shared<Observer>(std::move(observer)));
  return token;
}

void UserDefaults::removeObserver(std::uint64_t token) {
  std::lock_guard lock(observersMutex_);
  observers_.erase(token);
}

void UserDefaults::setBeforeReplaceHookForTesting(std::function<bool()> hook) {
  std::lock_guard lock(mutex_);
  beforeReplaceHook_ = std::move(hook);
}

std::uint64_t UserDefaults::addUnreadableFileObserver(UnreadableFileObserver observer) {
  std::lock_guard lock(observersMutex_);
  const auto token = nextObserver_++;
  unreadableFileObservers_.emplace(token, std::make_shared<UnreadableFileObserver>(std::move(observer)));
  return token;
}

void UserDefaults::removeUnreadableFileObserver(std::uint64_t token) {
  std::lock_guard lock(observersMutex_);
  unreadableFileObservers_.erase(token);
}

void UserDefaults::notifyKept(const UnreadableFile& kept) {
  std::vector<std::shared_ptr<UnreadableFileObserver>> current;
  {
    std::lock_guard lock(observersMutex_);
    for (const auto& [token, observer] : unreadableFileObservers_) current.push_back(observer);
  }
  for (const auto& observer : current) (*observer)(kept);
}

void UserDefaults::notify(const std::string& key) {
  std::vector<std::shared_ptr<Observer>> current;
  {
    std::lock_guard lock(observersMutex_);
    for (const auto& [token, observer] : observers_) current.push_back(observer);
  }
  for (const auto& observer : current) (*observer)(key);
}

bool UserDefaults::writePending() {
  std::optional<UnreadableFile> kept;
  bool written = false;
  {
    std::lock_guard writing(writeMutex_);
    written = writePendingLocked(kept);
  }
  if (kept) notifyKept(*kept);
  return written;
}

namespace {

// Whether the file on disk already holds every one of `keys` as `values` has it (absent where it
// is absent), so that writing them would change nothing.
bool holdsAlready(const json& root, const std::set<std::string, std::less<>>& keys, const ValueMap& values) {
  for (const auto& key : keys) {
    const auto theirs = root.find(key);
    const auto ours = values.find(key);
    if (ours == values.end()) {
      if (theirs != root.end()) return false;
    } else if (theirs == root.end() || fromJson(*theirs) != ours->second) {
      return false;
    }
  }
  return true;
}

// Whether the file a write would replace may be written over: not when the user took the write
// permission from it (a usual way to lock a configuration), nor when it is someone else's. Root,
// whom permissions do not stop, is held to the same.
bool mayReplace(const std::filesystem::path& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return errno == ENOENT;
  if (info.st_uid != ::geteuid() || (info.st_mode & S_IWUSR) == 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

}  // namespace

bool UserDefaults::writePendingLocked(std::optional<UnreadableFile>& kept) {
  {
    std::lock_guard lock(mutex_);
    if (unwritten_.empty()) return true;
  }
  // The file as another process may have left it, with this store's changes put in. Without a
  // file, this store's values are the whole content; so they are over a file that cannot be read
  // as settings, but only once its bytes are kept beside it.
  FileContent onDisk = readFileContent(file_);
  if (onDisk.state == FileContent::State::unreadable) {
    bool leaveAlone = onDisk.problem.problem == UnreadableFile::Problem::cannotOpen;
    {
      std::lock_guard lock(mutex_);
      leaveAlone = leaveAlone || leaveUnreadableFileAlone_;
    }
    if (!leaveAlone) {
      kept = onDisk.problem;
      kept->keptCopy = keepBeside(file_, onDisk.bytes);
      if (!kept->keptCopy) {
        kept.reset();
        leaveAlone = true;
      }
    }
    if (leaveAlone) {
      std::lock_guard lock(mutex_);
      waitingForUnreadableFile_ = true;
      return false;
    }
  }
  json root = onDisk.state == FileContent::State::object ? std::move(onDisk.root) : json(json::value_t::discarded);
  std::set<std::string, std::less<>> keys;
  std::set<std::string, std::less<>> placed;
  std::function<bool()> beforeReplace;
  {
    std::lock_guard lock(mutex_);
    waitingForUnreadableFile_ = false;
    keys.swap(unwritten_);
    if (root.is_object() && holdsAlready(root, keys, values_)) {
      writtenSinceLoad_.merge(keys);
      return true;
    }
    beingWritten_ = keys;
    beforeReplace = beforeReplaceHook_;
    placed = keys;
    if (!root.is_object()) {
      root = json::object();
      for (const auto& [key, value] : values_) {
        root[key] = toJson(value);
        placed.insert(key);
      }
    }
    for (const auto& key : keys) {
      if (auto value = values_.find(key); value != values_.end()) {
        root[key] = toJson(value->second);
      } else {
        root.erase(key);
      }
    }
  }
  const std::string text = root.dump(2) + "\n";
  const auto target = writeTargetOf(file_);
  const bool written = ensurePrivateFolder(file_.parent_path()) && mayReplace(target) &&
                       writeFileAtomically(target, text, nullptr, beforeReplace);
  std::lock_guard lock(mutex_);
  beingWritten_.clear();
  if (!written) {
    // Kept for the next write, so a failed one loses nothing. A key set again meanwhile is waiting
    // already, with its new value (see beingWritten_).
    unwritten_.merge(keys);
  } else {
    writtenSinceLoad_.merge(placed);
  }
  return written;
}

}  // namespace nimbra
