#pragma once

#include <system_error>
#include <type_traits>

namespace nimbra {

// Why the capture writer refused the capture file's path, beyond what the file system reports.
// Its messages are the localized texts the user is shown, looked up when asked for.
enum class CaptureFileError {
  // Something other than a regular file (a named pipe, a device, a folder, a link) holds the
  // path: writing to it could block, land elsewhere or never reach a reader.
  notRegularFile = 1,
  // The file belongs to another user: it could not be kept private, and its owner could read
  // what is captured or take the file away.
  notTheUsersFile = 2,
};

const std::error_category& captureFileErrorCategory();
std::error_code make_error_code(CaptureFileError error);

}  // namespace nimbra

template <>
struct std::is_error_code_enum<nimbra::CaptureFileError> : std::true_type {};
