#include "platform/private/SettingsFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>
#include <memory>

#include "platform/AtomicFile.h"
#include "platform/Base64.h"
#include "platform/DescriptorIO.h"
#include "platform/FileDescriptor.h"
#include "platform/FolderHandle.h"
#include "platform/Utf8.h"

namespace nimbra {
namespace {

using nlohmann::json;
using Problem = UserDefaults::UnreadableFile::Problem;
using Reason = PathRefusal::Reason;

// Data values are stored as {"data": "<base64>"} so they stay apart from text.
constexpr const char* kDataTag = "data";
constexpr mode_t kFileMode = 0600;
constexpr int kCopyNameAttempts = 100;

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

// Parses what was read, noting what keeps it from being the settings object.
void parse(SettingsFile::Content& content) {
  content.state = SettingsFile::Content::State::unreadable;
  const std::string_view text = content.bytes;
  if (const auto malformed = firstMalformedUTF8(text); malformed < text.size()) {
    content.problem.problem = Problem::notUTF8;
    content.problem.line = lineAt(text, malformed);
    return;
  }
  // The parser takes a NUL byte for the end of its input: whatever follows one would be read as
  // nothing and dropped by the next write. JSON has no place for the byte itself.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    content.problem.problem = Problem::malformed;
    content.problem.line = lineAt(text, nul);
    return;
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
    return;
  }
  if (!content.root.is_object()) {
    content.problem.problem = Problem::notAnObject;
    return;
  }
  content.state = SettingsFile::Content::State::object;
}

// Where the file is kept: the folder that holds it, the user's links to it followed, and its
// name there; or why it cannot be reached.
using Place = FileLocation;

Place locate(const std::filesystem::path& file, FolderHandle::Use folderUse, FolderHandle::Use targetUse) {
  return FolderHandle::locate(file, folderUse, targetUse);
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

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

// The names in the folder that begin with `prefix`.
std::vector<std::string> namesStartingWith(int folder, const std::string& prefix) {
  std::vector<std::string> names;
  FileDescriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return names;
  std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(listing.get()));
  if (!directory) return names;
  listing.release();  // the directory stream owns it now
  while (const dirent* entry = ::readdir(directory.get())) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(prefix)) names.emplace_back(name);
  }
  return names;
}

}  // namespace

SettingsFile::Content SettingsFile::read() const {
  Content content;
  const auto unreadable = [&](int systemError, std::optional<PathRefusal> refusal = std::nullopt) {
    content.state = Content::State::unreadable;
    content.problem.problem = Problem::cannotOpen;
    content.problem.systemError = systemError;
    content.problem.refusal = std::move(refusal);
    return std::move(content);
  };
  const Place place = locate(file_, FolderHandle::Use::read, FolderHandle::Use::read);
  if (place.refusal) {
    // No folder where the file would be (or a file in its way): no file, as before it is first
    // written. The same behind a link of the user's (the file's own, or the folder's: a disk not
    // mounted) is a file that cannot be read now.
    const bool noFolder = place.refusal->reason == Reason::missing ||
                          place.refusal->reason == Reason::notAFolder;
    if (noFolder && !place.behindLink && !place.refusal->namedByLink) return content;
    // A refusal for the system's own reason is told by its error number, as for the file itself.
    if (place.refusal->reason == Reason::failed) return unreadable(place.refusal->systemError);
    return unreadable(place.refusal->systemError, place.refusal);
  }
  // Another user's settings are not taken for the user's own: their language, their consent. Looked
  // at before the file is opened (one its owner keeps private could not be opened at all) and
  // again on the open file.
  const auto refusedAsTheirs = [&](uid_t owner) {
    return unreadable(EPERM, PathRefusal::because(Reason::anotherUsersFile, place.folder->reached() / place.name, EPERM, owner));
  };
  if (place.owner && !FolderHandle::acceptsOwner(*place.owner)) return refusedAsTheirs(*place.owner);
  // Not blocking: a named pipe in the file's place reads as empty instead of holding the start.
  FileOpening opened = place.folder->openFile(place.name, O_RDONLY | O_NONBLOCK);
  if (!opened && opened.refusal.reason == Reason::anotherUsersFile) return refusedAsTheirs(opened.refusal.owner);
  if (!opened && opened.refusal.systemError == ENOENT) return content;
  if (!opened) return unreadable(opened.refusal.systemError);
  const FileDescriptor fd = std::move(opened.file);
  if (!readAtMost(fd.get(), std::numeric_limits<std::size_t>::max(), content.bytes)) {
    content.bytes.clear();
    return unreadable(errno);
  }
  parse(content);
  return content;
}

std::optional<std::filesystem::path> SettingsFile::keepBeside(std::string_view bytes) const {
  // Beside the file the bytes were read from: behind the user's link (a dotfiles folder), in that
  // file's folder, so that the copy renamed back takes the file's place and the link stays.
  const Place place = locate(file_, FolderHandle::Use::read, FolderHandle::Use::read);
  // A folder the user made read-only gets no copy, root or not: the file is left alone instead.
  if (place.refusal || !place.folder->isWritableByUser()) return std::nullopt;
  const auto folderPath = !place.behindLink ? (file_.has_parent_path() ? file_.parent_path() : std::filesystem::path("."))
                                            : place.folder->reached();
  const int folder = place.folder->descriptor();
  const std::string prefix = place.name + ".unreadable-";
  for (const auto& name : namesStartingWith(folder, prefix)) {
    if (holdsExactly(folder, name, bytes)) return folderPath / name;
  }
  const std::string stamp = localTimeStamp();
  for (int attempt = 1; attempt <= kCopyNameAttempts; ++attempt) {
    std::string name = prefix + stamp;
    if (attempt > 1) name.append("-").append(std::to_string(attempt));
    FileDescriptor copy(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (!copy) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    if (::fchmod(copy.get(), kFileMode) != 0 || !writeAll(copy.get(), bytes) || ::fsync(copy.get()) != 0 ||
        ::close(copy.release()) != 0) {
      ::unlinkat(folder, name.c_str(), 0);
      return std::nullopt;
    }
    // The copy's name on disk before the file it keeps can be replaced.
    if (::fsync(folder) != 0) return std::nullopt;
    return folderPath / name;
  }
  return std::nullopt;
}

bool SettingsFile::replace(std::string_view text, const std::function<bool()>& beforeReplace, PathRefusal* refused) const {
  const auto refuse = [&](PathRefusal refusal) {
    errno = refusal.systemError;
    if (refused) *refused = std::move(refusal);
    return false;
  };
  const Place place = locate(file_, FolderHandle::Use::privateFolder, FolderHandle::Use::linkTarget);
  if (place.refusal) return refuse(*place.refusal);
  const int folder = place.folder->descriptor();
  const auto file = place.folder->reached() / place.name;
  // Not over a file the user took the write permission from (a usual way to lock a
  // configuration), nor over someone else's. Root, whom permissions do not stop, is held to the same.
  struct stat info {};
  if (::fstatat(folder, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (info.st_uid != ::geteuid()) return refuse(PathRefusal::because(Reason::anotherUsersFile, file, EACCES, info.st_uid));
    if ((info.st_mode & S_IWUSR) == 0) return refuse(PathRefusal::because(Reason::readOnly, file, EACCES));
  } else if (errno != ENOENT) {
    return refuse(PathRefusal::because(Reason::failed, file, errno));
  }
  if (place.folder->replaceFile(place.name, text, kFileMode, nullptr, beforeReplace)) return true;
  return refuse(PathRefusal::because(Reason::failed, file, errno));
}

json SettingsFile::toJson(const DefaultsValue& value) {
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

std::optional<DefaultsValue> SettingsFile::fromJson(const json& j) {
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

DefaultsValueMap SettingsFile::valuesOf(const json& root) {
  DefaultsValueMap values;
  for (const auto& [key, item] : root.items()) {
    if (auto value = fromJson(item)) values.emplace(key, std::move(*value));
  }
  return values;
}

bool SettingsFile::holdsAlready(const json& root, const std::set<std::string, std::less<>>& keys,
                                const DefaultsValueMap& values) {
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

std::string SettingsFile::text(const json& root) { return root.dump(2) + "\n"; }

}  // namespace nimbra
