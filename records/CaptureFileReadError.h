#pragma once

#include <cerrno>
#include <filesystem>

#include "platform/PathRefusal.h"

namespace nimbra {

// Why a read pass could not read the capture file: the file, and what stopped the read, so that
// the words shown can name the file and say why. A refusal is never taken for an empty file.
struct CaptureFileReadError {
  enum class Kind {
    // `refusal` names the part of the way that was refused (the file itself, or a folder or link on
    // its way) and why: another user's, missing, no permission, or the system's error number.
    refused,
    // Something other than a regular file holds the path (a named pipe, a device, a folder, or a
    // link where links are not followed): reading it could block or never end.
    notRegularFile,
  };

  Kind kind = Kind::refused;
  std::filesystem::path file;
  PathRefusal refusal;

  static CaptureFileReadError refusedBecause(std::filesystem::path file, PathRefusal refusal) {
    return {Kind::refused, std::move(file), std::move(refusal)};
  }
  static CaptureFileReadError failed(std::filesystem::path file, int systemError) {
    auto where = file;
    return refusedBecause(std::move(file), PathRefusal::because(PathRefusal::Reason::failed, std::move(where), systemError));
  }
  static CaptureFileReadError notRegular(std::filesystem::path file) {
    auto where = file;
    return {Kind::notRegularFile, std::move(file), PathRefusal::because(PathRefusal::Reason::failed, std::move(where), 0)};
  }

  // The file, or a folder on its way, is not there: nothing was captured yet, or it was cleared.
  bool isMissing() const {
    return kind == Kind::refused && (refusal.reason == PathRefusal::Reason::missing ||
                                     (refusal.reason == PathRefusal::Reason::failed && refusal.systemError == ENOENT));
  }

  friend bool operator==(const CaptureFileReadError&, const CaptureFileReadError&) = default;
};

}  // namespace nimbra
