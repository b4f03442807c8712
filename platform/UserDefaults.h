#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nimbra {

using DefaultsData = std::vector<std::uint8_t>;
using DefaultsValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>, DefaultsData>;

// The application's typed settings store: one JSON object in a file of its own (0600), replaced
// atomically on every change. Values keep their type, and a key that was never set is absent
// rather than false or zero, because readers tell "not set" from "set to false".
class UserDefaults {
 public:
  using Observer = std::function<void(const std::string& key)>;

  // Loads the file when it exists; a missing or unreadable file is an empty store.
  explicit UserDefaults(std::filesystem::path file);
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
  // stays in memory for this run).
  bool set(std::string_view key, DefaultsValue value);
  bool remove(std::string_view key);

  // Reads the file again, taking changes written by another process.
  void reload();

  // Observers run on the thread that made the change, after the file was written.
  std::uint64_t addObserver(Observer observer);
  void removeObserver(std::uint64_t token);

  const std::filesystem::path& filePath() const { return file_; }

  // Test hook: called between writing the temporary file and renaming it over the store;
  // returning false abandons the replace, as a crash at that moment would.
  void setBeforeReplaceHookForTesting(std::function<bool()> hook);

 private:
  bool persistLocked();
  void notify(const std::string& key);

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::map<std::string, DefaultsValue, std::less<>> values_;
  std::function<bool()> beforeReplaceHook_;

  std::mutex observersMutex_;
  std::uint64_t nextObserver_ = 1;
  std::map<std::uint64_t, std::shared_ptr<Observer>> observers_;
};

}  // namespace nimbra
