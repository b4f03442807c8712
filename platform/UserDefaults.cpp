#include "platform/UserDefaults.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/ApplicationIdentity.h"
#include "platform/private/SettingsFile.h"

namespace nimbra {
namespace {

using ValueMap = DefaultsValueMap;
using Content = SettingsFile::Content;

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
  struct Entry {
    std::optional<DefaultsValue> previous;
    // The count of this call's own last change of the key (see UserDefaults::changes_).
    std::uint64_t ownChange = 0;
  };
  const UserDefaults* store = nullptr;
  std::map<std::string, Entry, std::less<>> keys;
  UndoLog* outer = nullptr;
};
thread_local UndoLog* tInnermostUndoLog = nullptr;

// Notes, in every open storeTogether() of `store` on this thread, the value `key` had before its
// first change there and `change` as its last change there.
void noteInUndoLogs(const UserDefaults& store, std::string_view key, const ValueMap& values, std::uint64_t change) {
  for (UndoLog* log = tInnermostUndoLog; log != nullptr; log = log->outer) {
    if (log->store != &store) continue;
    if (const auto noted = log->keys.find(key); noted != log->keys.end()) {
      noted->second.ownChange = change;
      continue;
    }
    const auto current = values.find(key);
    log->keys.emplace(std::string(key),
                      UndoLog::Entry{current == values.end() ? std::nullopt : std::optional<DefaultsValue>(current->second),
                                     change});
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
  if (!startedWithoutFile_) {
    // A key the file lacks reads as the value the program took for it, run after run.
    for (auto& [key, value] : note.values) {
      if (values_.find(key) == values_.end() && writtenSinceLoad_.find(key) == writtenSinceLoad_.end())
        readAsWhenAbsent_.insert_or_assign(key, std::move(value));
    }
    return;
  }
  for (auto& [key, value] : note.values) startingValues_.insert_or_assign(key, std::move(value));
}

std::map<std::string, DefaultsValue, std::less<>> UserDefaults::load() {
  const SettingsFile disk(file_);
  Content content = disk.read();
  std::optional<UnreadableFile> unreadable;
  if (content.state == Content::State::unreadable) {
    unreadable = content.problem;
    // Kept now, before anything can be written, so that the one who reads this learns where.
    if (content.problem.problem != UnreadableFile::Problem::cannotOpen) unreadable->keptCopy = disk.keepBeside(content.bytes);
  }
  std::lock_guard lock(mutex_);
  unreadableFile_ = unreadable;
  leaveUnreadableFileAlone_ = unreadable && !unreadable->keptCopy;
  waitingForUnreadableFile_ = leaveUnreadableFileAlone_;
  startedWithoutFile_ = unreadable.has_value();
  startingValues_.clear();
  readAsWhenAbsent_.clear();
  writtenSinceLoad_.clear();
  changedByUser_.clear();
  return content.state == Content::State::object ? SettingsFile::valuesOf(content.root) : ValueMap{};
}

bool UserDefaults::isWaitingForUnreadableFile() const {
  std::lock_guard lock(mutex_);
  return waitingForUnreadableFile_;
}

std::optional<PathRefusal> UserDefaults::writeRefusal() const {
  std::lock_guard lock(mutex_);
  return writeRefusal_;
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

void UserDefaults::countAsChanged(std::span<const std::string_view> keys) {
  std::lock_guard lock(mutex_);
  if (!startedWithoutFile_) return;
  for (const auto key : keys) changedByUser_.emplace(key);
}

bool UserDefaults::change(std::string_view key, std::optional<DefaultsValue> value) {
  std::lock_guard lock(mutex_);
  const std::uint64_t serial = ++changes_;
  lastChangeOf_.insert_or_assign(std::string(key), serial);
  noteInUndoLogs(*this, key, values_, serial);
  // The value the run started with, set again and never changed by the user: nothing the user
  // changed, so the file keeps what it holds. A key the user changed (its write may be under way)
  // or one this run has put in the file is a change whatever its value.
  bool asStarted = false;
  if (value && startedWithoutFile_ && writtenSinceLoad_.find(key) == writtenSinceLoad_.end() &&
      changedByUser_.find(key) == changedByUser_.end()) {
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
    for (auto& [key, entry] : log.keys) {
      // The writer thread may have taken the key to the file meanwhile; then it stays. A key set
      // again since (on another thread) keeps that value: its setter was told it is stored, and
      // it waits for the file like any other change.
      if (unwritten_.find(key) == unwritten_.end()) continue;
      if (const auto last = lastChangeOf_.find(key); last == lastChangeOf_.end() || last->second != entry.ownChange)
        continue;
      if (entry.previous) {
        values_.insert_or_assign(key, std::move(*entry.previous));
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

bool UserDefaults::writePendingLocked(std::optional<UnreadableFile>& kept) {
  {
    std::lock_guard lock(mutex_);
    if (unwritten_.empty()) return true;
  }
  // The file as another process may have left it, with this store's changes put in. Without a
  // file, this store's values are the whole content; so they are over a file that cannot be read
  // as settings, but only once its bytes are kept beside it.
  const SettingsFile disk(file_);
  Content onDisk = disk.read();
  if (onDisk.state == Content::State::unreadable) {
    bool leaveAlone = onDisk.problem.problem == UnreadableFile::Problem::cannotOpen;
    {
      std::lock_guard lock(mutex_);
      leaveAlone = leaveAlone || leaveUnreadableFileAlone_;
    }
    if (!leaveAlone) {
      kept = onDisk.problem;
      kept->keptCopy = disk.keepBeside(onDisk.bytes);
      if (!kept->keptCopy) {
        kept.reset();
        leaveAlone = true;
      }
    }
    if (leaveAlone) {
      std::lock_guard lock(mutex_);
      waitingForUnreadableFile_ = true;
      writeRefusal_.reset();
      return false;
    }
  }
  // An unreadable file kept beside is replaced whole: nothing of it reads as anything.
  const bool fileReadsAbsentKeys = onDisk.state != Content::State::unreadable;
  nlohmann::json root =
      onDisk.state == Content::State::object ? std::move(onDisk.root) : nlohmann::json(nlohmann::json::value_t::discarded);
  std::set<std::string, std::less<>> keys;
  std::set<std::string, std::less<>> placed;
  std::function<bool()> beforeReplace;
  {
    std::lock_guard lock(mutex_);
    waitingForUnreadableFile_ = false;
    keys.swap(unwritten_);
    // A key the file lacks and that holds what the file reads as without it (the program's own
    // default, set again by starting a capture, say) changes nothing: the file is not laid out
    // anew for it, and a file that cannot be written loses nothing by it.
    std::erase_if(keys, [&](const std::string& key) {
      const auto absent = readAsWhenAbsent_.find(key);
      const auto ours = values_.find(key);
      return fileReadsAbsentKeys && absent != readAsWhenAbsent_.end() && ours != values_.end() &&
             ours->second == absent->second && (!root.is_object() || !root.contains(key));
    });
    if (keys.empty() || (root.is_object() && SettingsFile::holdsAlready(root, keys, values_))) {
      writtenSinceLoad_.merge(keys);
      writeRefusal_.reset();
      return true;
    }
    beforeReplace = beforeReplaceHook_;
    placed = keys;
    if (!root.is_object()) {
      root = nlohmann::json::object();
      for (const auto& [key, value] : values_) {
        root[key] = SettingsFile::toJson(value);
        placed.insert(key);
      }
    }
    for (const auto& key : keys) {
      if (auto value = values_.find(key); value != values_.end()) {
        root[key] = SettingsFile::toJson(value->second);
      } else {
        root.erase(key);
      }
    }
  }
  PathRefusal refused;
  const bool written = disk.replace(SettingsFile::text(root), beforeReplace, &refused);
  std::lock_guard lock(mutex_);
  if (written) {
    writeRefusal_.reset();
  } else {
    writeRefusal_ = std::move(refused);
  }
  if (!written) {
    // Kept for the next write, so a failed one loses nothing; a key set again meanwhile is
    // waiting already, with its new value.
    unwritten_.merge(keys);
  } else {
    writtenSinceLoad_.merge(placed);
  }
  return written;
}

}  // namespace nimbra
