#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/UserDefaults.h"

namespace nimbra {

using DefaultsValueMap = std::map<std::string, DefaultsValue, std::less<>>;

// The settings file on disk and its format: the one place that reads it, keeps an unreadable one
// beside it, tells whether a write would change it, and replaces it. UserDefaults keeps the books
// (what changed, what waits) and asks this for the disk.
//
// The file's folder is checked part by part and held open (FolderHandle), and the file is read and
// replaced through that folder: anything of another user's on the way (a folder, a link, the file)
// is neither read nor written. A file that is a link of the user's stays one: its target is read,
// and a write replaces the target, or makes it when only the file is missing; what lies further
// behind the link (a folder on a disk not mounted) is never made.
class SettingsFile {
 public:
  // The file as it is on disk: its JSON object, nothing (no file), or what keeps it from being read.
  struct Content {
    enum class State { missing, object, unreadable };
    State state = State::missing;
    nlohmann::json root;
    // unreadable: the bytes as read, empty when they could not be read.
    std::string bytes;
    UserDefaults::UnreadableFile problem;
  };

  explicit SettingsFile(std::filesystem::path file) : file_(std::move(file)) {}

  Content read() const;

  // Keeps the bytes of an unreadable file beside it (beside the file a link of the user's leads to,
  // for a file that is such a link), on disk before this returns; the copy's path,
  // or none when it could not be made (a folder that is not the user's, or that the user made
  // read-only, root or not, gets none). The same bytes kept before (by an earlier start with the
  // same broken file) are not kept twice.
  std::optional<std::filesystem::path> keepBeside(std::string_view bytes) const;

  // Replaces the file (or the file its link leads to) with `text`, 0600. Not when the user took
  // the write permission from it or from the folder it is replaced in, nor when either is someone
  // else's (root's included): false with errno set then, and when a step fails. `beforeReplace`
  // as for writeFileAtomicallyAt.
  // `refused`, when given, learns which part kept the write out and why, as a refused read does.
  bool replace(std::string_view text, const std::function<bool()>& beforeReplace, PathRefusal* refused = nullptr) const;

  static nlohmann::json toJson(const DefaultsValue& value);
  // None for a value of a kind the store does not keep (it stays in the file as it is).
  static std::optional<DefaultsValue> fromJson(const nlohmann::json& value);
  static DefaultsValueMap valuesOf(const nlohmann::json& root);
  // Whether `root` already holds every one of `keys` as `values` has it (absent where it is
  // absent), so that writing them would change nothing.
  static bool holdsAlready(const nlohmann::json& root, const std::set<std::string, std::less<>>& keys,
                           const DefaultsValueMap& values);
  static std::string text(const nlohmann::json& root);

 private:
  std::filesystem::path file_;
};

}  // namespace nimbra
