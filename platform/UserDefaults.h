#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "platform/PathRefusal.h"

namespace nimbra {

using DefaultsData = std::vector<std::uint8_t>;
using DefaultsValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>, DefaultsData>;

// The application's typed settings store: one JSON object in a file of its own (0600), replaced
// atomically on every change. Values keep their type, and a key that was never set is absent
// rather than false or zero, because readers tell "not set" from "set to false".
//
// A write puts only the keys this store changed into the file as it is on disk, so keys another
// process wrote there meanwhile survive it. Changes made inside a WriteBatch take effect at once
// and reach the file together, in one write on the store's own writer thread.
//
// A file that exists but is not one JSON object (cut short, mistyped by hand, not UTF-8, followed
// by anything but white space) is the user's and is never written over: its bytes are copied
// beside it first, as "<name>.unreadable-YYYYMMDD-HHMMSS" (0600), and only then is a new file
// written; for a file that is a link of the user's, beside the file the link leads to, under that
// file's name, so that the copy renamed back takes its place and the link stays. A file that cannot be read at all, or whose copy cannot be made, is left alone: writes
// fail while it stays so, as they do for a file that cannot be written, and the changes wait for
// it to be readable again.
//
// A run that started without the file's values (it could not be read) runs on the readers'
// defaults; storing such a default again is not the user's change (see noteStartingValues()), so
// it never goes over what the file holds once it can be read. A key the user did change in that
// run waits for the file with its last value, whatever that is.
//
// A write that would change no value leaves the file as it is, byte for byte: a file laid out by
// hand (or kept in a repository) is not rewritten by a run that changed nothing in it. A file or a
// folder the user took the write permission from is not written over either.
//
// Nothing of another user's is used: a folder, a link or a file of someone else's on the way to the
// file is neither read nor written (the run starts on the readers' defaults, as for a file that
// cannot be read); a folder or file of root's (left by a run under sudo) is read, never written.
//
// A file that is a symbolic link (settings kept with other dotfiles) stays one: a write replaces
// the file it points to, or makes it there when the link's folder is there and the file is not yet.
// A link whose target's folder is missing (a disk not mounted) is a file that cannot be read now:
// changes wait for it, and nothing is made on the other side of the link but the file itself.
class UserDefaults {
 public:
  using Observer = std::function<void(const std::string& key)>;
  // Learns whether the write that took a batch's changes to the file succeeded.
  using WriteCompletion = std::function<void(bool written)>;

  // While one lives, set() and remove() change the values at once but leave the file alone; when
  // the last open batch of the store ends, everything changed goes to the file in one atomic
  // write off the calling thread. For a burst of changes on a thread that must not wait for the
  // disk (the window's): one write instead of a write and two syncs per key.
  class WriteBatch {
   public:
    // `whenWritten`, when given, runs once on the store's writer thread after the write that
    // carries this batch's changes (and whatever else was waiting), with its outcome: the one who
    // made the changes learns that they did not reach the disk. It does not run when the store
    // itself goes first.
    explicit WriteBatch(UserDefaults& defaults, WriteCompletion whenWritten = {});
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

   private:
    UserDefaults& defaults_;
    WriteCompletion whenWritten_;
  };

  // What a load found wrong with a file that exists.
  struct UnreadableFile {
    enum class Problem { cannotOpen, notUTF8, malformed, notAnObject };
    Problem problem = Problem::malformed;
    // cannotOpen: the system's error number.
    int systemError = 0;
    // cannotOpen: the part of the way to the file that was refused (another user's folder, link or
    // file; the missing folder a link of the file leads into), when that was the reason.
    std::optional<PathRefusal> refusal;
    // notUTF8 and malformed: the line (from 1) of the first byte that is wrong.
    std::size_t line = 0;
    // Where its bytes are kept; none when they could not be kept, and then the file is left alone.
    std::optional<std::filesystem::path> keptCopy;
  };

  // Loads the file when it exists; a missing or unreadable file is an empty store. An unreadable
  // one is copied beside it at once (see above), unless the same bytes were kept there before.
  explicit UserDefaults(std::filesystem::path file);
  // Writes what is still pending before it goes.
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The process-wide store at $XDG_CONFIG_HOME/nimbra-zorve/defaults.json (~/.config when unset).
  static UserDefaults& standard();
  static std::filesystem::path standardFilePath();

  std::optional<DefaultsValue> value(std::string_view key) const;
  bool contains(std::string_view key) const;

  // Typed reads give a value only when the stored value has that type; a double read also
  // accepts a stored integer.
  std::optional<bool> boolValue(std::string_view key) const;
  std::optional<std::int64_t> integerValue(std::string_view key) const;
  std::optional<double> doubleValue(std::string_view key) const;
  std::optional<std::string> stringValue(std::string_view key) const;
  std::optional<std::vector<std::string>> stringListValue(std::string_view key) const;
  std::optional<DefaultsData> dataValue(std::string_view key) const;

  // Stores the value and writes the file; false when the file could not be written (the value
  // stays in memory for this run and goes with the next write). Inside a write batch the file is
  // written later: true, and flush() tells how that write went.
  bool set(std::string_view key, DefaultsValue value);
  bool remove(std::string_view key);

  // Returns once every change made so far is in the file, writing what is pending on the calling
  // thread (also while a batch is open); false when the file could not be written.
  bool flush();

  // Makes the changes as one: they take effect at once and reach the file in one write on the
  // calling thread before this returns (with any other change still waiting for the file). When
  // that write fails, none of them stays: the store reads as it did before, observers hear each
  // changed key again, and the result is false; a key another thread set again meanwhile keeps
  // that thread's value, which waits for the file like any other change. For values that belong together and must not be
  // taken for stored when they are not. May be called inside a batch or inside another call.
  bool storeTogether(const std::function<void(UserDefaults&)>& changes);

  // Reads the file again, taking changes written by another process; this store's own pending
  // changes are written first, so none is lost or taken for someone else's.
  void reload();

  // Observers run on the thread that made the change: after the file was written, or inside a
  // write batch at once.
  std::uint64_t addObserver(Observer observer);
  void removeObserver(std::uint64_t token);

  // Runs `store`, code that sets keys to the values the program runs with, and takes every value
  // it sets as the one this run started with, changing and writing nothing. In a run whose load
  // found the file unreadable, setting a key to that same value again (a settings page that
  // applies every value it shows) is no change of the user's and does not wait for the file,
  // unless this run has already put the key in the file. In a run that read the file, the values
  // of the keys it lacks are what it reads as without them: storing such a value while the file
  // still lacks the key (starting a capture stores the capture settings) writes nothing, so a
  // file laid out by hand stays byte for byte, and one that cannot be written loses nothing.
  void noteStartingValues(const std::function<void(UserDefaults&)>& store);

  // In a run that started without the file's values, the keys count as the user's changes from
  // now on: set to the value the run started with, they are written like any other (restoring
  // the defaults is a change of every key it resets, although the run started on those values).
  void countAsChanged(std::span<const std::string_view> keys);
  void countAsChanged(std::initializer_list<std::string_view> keys) { countAsChanged(std::span(keys.begin(), keys.size())); }

  const std::filesystem::path& filePath() const { return file_; }

  // Set when the last load (construction or reload()) found the file there but could not read it
  // as the settings object; none for a readable or a missing file.
  std::optional<UnreadableFile> unreadableFile() const;

  // True while the file could not be read at the last look and is left alone (see above): changes
  // wait for it instead of being written. Tells a write that failed for this from one that failed
  // because the file or its folder cannot be written.
  bool isWaitingForUnreadableFile() const;

  // Why the last write that failed could not replace the file (the part of its way refused, the
  // file made read-only or someone else's, a read-only file system, a full disk), as a refused read
  // tells it; none once a write succeeds, or while the file is left alone because it cannot be read.
  std::optional<PathRefusal> writeRefusal() const;

  // Learns that a write found the file unreadable (damaged by hand while the program ran, say)
  // and kept its bytes beside it before writing the new file; on the thread that wrote, with none
  // of the store's locks held, so it may store settings itself.
  using UnreadableFileObserver = std::function<void(const UnreadableFile& kept)>;
  std::uint64_t addUnreadableFileObserver(UnreadableFileObserver observer);
  void removeUnreadableFileObserver(std::uint64_t token);

  // Test hook: called between writing the temporary file and renaming it over the store, on the
  // thread that writes; returning false abandons the replace, as a crash at that moment would.
  void setBeforeReplaceHookForTesting(std::function<bool()> hook);

 private:
  // Stores the change in memory; true when it is to be written now (no batch is open).
  bool change(std::string_view key, std::optional<DefaultsValue> value);
  // Writes every key changed since the last successful write; true when there was nothing to
  // write or the write succeeded.
  bool writePending();
  // The same under the write lock; `kept` learns of an unreadable file kept beside it, for the
  // observers to hear once the lock is let go.
  bool writePendingLocked(std::optional<UnreadableFile>& kept);
  void endBatch(WriteCompletion whenWritten);
  void runWriter();
  void notify(const std::string& key);
  void notifyKept(const UnreadableFile& kept);
  // Reads the file into values, noting what was wrong with it and keeping its bytes when it
  // cannot be read as the settings object.
  std::map<std::string, DefaultsValue, std::less<>> load();

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::map<std::string, DefaultsValue, std::less<>> values_;
  std::optional<UnreadableFile> unreadableFile_;
  // The last load found the file unreadable and could not keep it: no write replaces an
  // unreadable file for the rest of this run, as the user was told.
  bool leaveUnreadableFileAlone_ = false;
  // The last look at the file found it unreadable, and it was left alone.
  bool waitingForUnreadableFile_ = false;
  // Why the last write could not replace the file (writeRefusal()).
  std::optional<PathRefusal> writeRefusal_;
  // The last load found the file unreadable: the run started on the readers' defaults.
  bool startedWithoutFile_ = false;
  // What the program took for each key at the start of such a run (noteStartingValues()).
  std::map<std::string, DefaultsValue, std::less<>> startingValues_;
  // In a run that read the file, what each key the file lacked was taken for (noteStartingValues()):
  // what the file reads as while it still lacks the key.
  std::map<std::string, DefaultsValue, std::less<>> readAsWhenAbsent_;
  // Keys this run has put in the file since the load.
  std::set<std::string, std::less<>> writtenSinceLoad_;
  // In such a run, the keys the user changed: set to a value other than the starting one, or
  // counted as changed (countAsChanged()); setting one back to the starting value is a change too.
  std::set<std::string, std::less<>> changedByUser_;
  // Counts every change in memory; each key remembers the count of its last change, so that a
  // storeTogether() whose write failed puts back only the keys nobody has changed since.
  std::uint64_t changes_ = 0;
  std::map<std::string, std::uint64_t, std::less<>> lastChangeOf_;
  // Keys changed in memory and not yet in the file (set or removed).
  std::set<std::string, std::less<>> unwritten_;
  std::function<bool()> beforeReplaceHook_;

  // One write of the file at a time, batch writes and direct ones alike; taken before mutex_.
  std::mutex writeMutex_;

  // The writer thread for batches, started by the first batch that ends.
  int openBatches_ = 0;
  bool writeWanted_ = false;
  // The completions of ended batches, for the writer's next write.
  std::vector<WriteCompletion> waitingForWrite_;
  bool stopping_ = false;
  std::condition_variable writerWake_;
  std::thread writer_;

  std::mutex observersMutex_;
  std::uint64_t nextObserver_ = 1;
  std::map<std::uint64_t, std::shared_ptr<Observer>> observers_;
  std::map<std::uint64_t, std::shared_ptr<UnreadableFileObserver>> unreadableFileObservers_;
};

}  // namespace nimbra
