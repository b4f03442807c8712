#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace nimbra {

// Why a chosen rule file gives no text.
enum class RuleImportReadError {
  unreadable,      // it cannot be opened or read
  notRegularFile,  // a folder, a pipe, a device or a socket
  tooLarge,        // over kRuleImportLimitBytes
  invalidUTF8,
};

struct RuleImportRead {
  std::string text;  // the file's text, without a leading byte-order mark
  std::optional<RuleImportReadError> error;
  // For `unreadable`: the error number the system gave, so the user is told why in words.
  int systemError = 0;

  bool ok() const { return !error.has_value(); }
};

// A rule file is a few hundred lines at most; anything bigger is not a rule file and would only
// cost memory and a long parse.
inline constexpr std::size_t kRuleImportLimitBytes = 1024 * 1024;

// The text of a file's bytes: at most the limit, valid UTF-8, a leading UTF-8 byte-order mark
// dropped (editors on some systems write one; it is not part of the first rule).
RuleImportRead decodeRuleImportBytes(std::string bytes);

// Reads a user-chosen file whole. Blocking: call it off the main thread. Only regular files are
// read (a named pipe would block forever, a device never ends), and never more than the limit.
RuleImportRead readRuleImportFile(const std::filesystem::path& path);

}  // namespace nimbra
