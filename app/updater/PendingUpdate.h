#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <QString>

namespace nimbra {

// A downloaded archive whose signature was verified, kept in the download folder (0600) until
// the quit path installs it.
struct PendingUpdate {
  QString version;
  std::filesystem::path file;
  std::int64_t bytes = 0;
  std::array<std::uint8_t, 64> signature{};
};

}  // namespace nimbra
