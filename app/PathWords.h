#pragma once

#include <filesystem>
#include <string>

namespace nimbra {

// The window's words for a path and for why an operation on it failed, in the interface language,
// for views that handle a file of the user's choosing themselves (the rule import reads it on the
// pool): the same words the model uses for its own files, never the system's English text.
struct PathWords {
  // The path with the user's own folder as "~".
  static std::string displayed(const std::filesystem::path& path);
  // Why an operation on `path` failed with the system's error number, as a clause of a sentence
  // that names `path`.
  static std::string systemReason(int systemError, const std::filesystem::path& path);
};

}  // namespace nimbra
