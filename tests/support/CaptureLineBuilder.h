#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nimbra::testing {

// One capture event record as the capture writer lays it out (compact JSON, "\/" for a solidus,
// a final line feed), for tests and benchmarks that feed real capture files to the reader.
struct CaptureLine {
  std::string connectionID;
  double timestamp = 1'700'000'000.25;
  std::string remoteHost = "example.com";
  std::int64_t remotePort = 80;
  std::string protocol = "TCP";
  std::string direction = "outbound";
  std::string captureType = "http";
  bool decrypted = false;
  std::string payload;                 // the chunk; cut at payloadLimit like the writer does
  std::optional<std::int64_t> length;  // the chunk's length when it differs from payload's
  bool metadataOnly = false;
  bool payloadRedacted = false;
  std::size_t payloadLimit = 65'536;

  std::string text() const;
};

std::string summaryLine(std::uint64_t jsonlBytes, std::uint64_t droppedEvents,
                        std::optional<std::uint64_t> pcapBytes = std::nullopt, double timestamp = 1'700'000'000.0);

// A connection identifier for test number `n`, in the writer's upper-case UUID form.
std::string testConnectionID(std::uint64_t n);

void appendToFile(const std::filesystem::path& file, std::string_view bytes);
void replaceFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace nimbra::testing
