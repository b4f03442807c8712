#include "platform/trust/FirefoxProfiles.h"

#include <optional>
#include <string>

#include "platform/Text.h"

namespace nimbra::trust {
namespace {

struct ProfileSection {
  std::optional<std::string> path;
  std::optional<std::string> isRelative;
};

bool escapesFolder(const std::filesystem::path& relative) {
  for (const auto& part : relative) {
    if (part == "..") return true;
  }
  return false;
}

std::optional<std::filesystem::path> folderOf(const ProfileSection& section, const std::filesystem::path& iniFolder) {
  if (!section.path || section.path->empty() || !section.isRelative) return std::nullopt;
  if (section.path->find('\0') != std::string::npos) return std::nullopt;
  const std::filesystem::path path(*section.path);
  if (*section.isRelative == "1") {
    if (path.is_absolute() || escapesFolder(path)) return std::nullopt;
    return iniFolder / path;
  }
  if (*section.isRelative == "0" && path.is_absolute()) return path.lexically_normal();
  return std::nullopt;
}

}  // namespace

std::vector<std::filesystem::path> firefoxProfileFolders(std::string_view iniText,
                                                         const std::filesystem::path& iniFolder) {
  std::vector<std::filesystem::path> folders;
  std::optional<ProfileSection> section;
  auto finishSection = [&] {
    if (section && folders.size() < kFirefoxProfileLimit) {
      if (auto folder = folderOf(*section, iniFolder)) folders.push_back(std::move(*folder));
    }
    section.reset();
  };
  for (std::string_view line : splitLines(iniText)) {
    line = trimmed(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      finishSection();
      if (line.back() == ']' && line.substr(1).starts_with("Profile")) section.emplace();
      continue;
    }
    if (!section) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, equals));
    const std::string value(trimmed(line.substr(equals + 1)));
    if (key == "Path") section->path = value;
    if (key == "IsRelative") section->isRelative = value;
  }
  finishSection();
  return folders;
}

}  // namespace nimbra::trust
