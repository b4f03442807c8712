#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "capture_format/CaptureFileFormat.h"
#include "engine/CaptureEventRecord.h"
#include "engine/LocalProxyConfiguration.h"

namespace nimbra {

class LocalCaptureWriter;

// Under header-only capture, most payload bytes kept per direction of one connection.
inline constexpr std::size_t kHeaderOnlyBytesPerDirection = 1024;

// Decides what one chunk leaves in the capture file (nothing under "none"; length only under
// "metadata"; the payload cut at `payloadLimitBytes`, or withheld when decrypted and redaction is
// on). Pure: no clock, no writer. No value when nothing is recorded.
std::optional<CaptureEventRecord> makeCaptureEventRecord(const LocalProxyConfiguration& configuration,
                                                         std::shared_ptr<const CaptureConnectionInfo> connection,
                                                         CaptureDirection direction,
                                                         std::span<const std::uint8_t> payload,
                                                         CaptureType captureType, bool decrypted,
                                                         std::string_view action, double timestamp);
// Same with the payload limit given (the smaller of the configured one and what header-only
// capture still allows).
std::optional<CaptureEventRecord> makeCaptureEventRecord(std::uint64_t payloadLimit, bool redactDecryptedPayloads,
                                                         std::shared_ptr<const CaptureConnectionInfo> connection,
                                                         CaptureDirection direction,
                                                         std::span<const std::uint8_t> payload,
                                                         CaptureType captureType, bool decrypted,
                                                         std::string_view action, double timestamp);

// The capture side of one proxy connection: holds its identifier, target and action, and hands
// each relayed chunk to the run's writer. Cheap on the caller's thread (a copy of at most the
// payload limit); encoding happens on the writer's capture thread. Use it from one thread (the
// connection's strand) at a time. With `headerOnlyCapture` set, each direction keeps at most
// kHeaderOnlyBytesPerDirection payload bytes in all; later chunks report their cut through
// "truncated" and "capturedLength" 0.
class CaptureEventBuilder {
 public:
  CaptureEventBuilder(std::shared_ptr<LocalCaptureWriter> writer, std::string connectionID, std::string host,
                      std::uint16_t port, std::string action);

  const std::string& action() const { return action_; }
  const CaptureConnectionInfo& connection() const { return *connection_; }

  // Right after the upstream connect. For a CONNECT request: one outbound "transport-metadata"
  // record of the first 512 bytes received from the client (head and anything after it). A
  // plain-HTTP request gets no head record: its forwarded request is recorded once, whole, by
  // `recordCaptureEvent`.
  void recordRequestHead(bool isConnect, std::span<const std::uint8_t> receivedBytes);
  void recordRequestHead(bool isConnect, std::string_view receivedBytes);

  // One relayed chunk (also empty ones, which the tunnel does not hand over).
  void recordCaptureEvent(CaptureDirection direction, std::span<const std::uint8_t> payload, CaptureType captureType,
                          bool decrypted = false);
  void recordCaptureEvent(CaptureDirection direction, std::string_view payload, CaptureType captureType,
                          bool decrypted = false);

 private:
  std::shared_ptr<LocalCaptureWriter> writer_;
  std::shared_ptr<const CaptureConnectionInfo> connection_;
  std::string action_;
  std::uint64_t keptBytes_[2] = {0, 0};  // payload kept so far, by direction
};

}  // namespace nimbra
