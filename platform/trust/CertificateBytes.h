#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/trust/OpenSslObjects.h"

namespace nimbra::trust {

using CertificateDer = std::vector<std::uint8_t>;

// The certificate in DER bytes, or none when the bytes are not exactly one DER certificate
// (trailing bytes make them invalid too).
X509Ptr certificateFromDer(std::span<const std::uint8_t> der);

CertificateDer derOf(X509* certificate);
std::string pemOf(X509* certificate);

// Upper-case hexadecimal SHA-256 of the bytes, without separators.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

// Every PEM certificate in the text, in order; stops at the first block that does not parse.
std::vector<X509Ptr> certificatesFromPem(std::string_view pem);

// Reads a whole file of at most `limit` bytes; false when it is larger or cannot be read, with the
// system's error number in `error` (EFBIG when larger, EINVAL when no regular file).
bool readSmallFile(const std::filesystem::path& file, std::size_t limit, std::string& contents, int* error = nullptr);

}  // namespace nimbra::trust
