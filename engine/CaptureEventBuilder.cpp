#include "engine/CaptureEventBuilder.h"

#include <algorithm>

#include "engine/CaptureDecision.h"
#include "engine/CaptureLine.h"
#include "engine/LocalCaptureWriter.h"

namespace nimbra {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::optional<CaptureEventRecord> makeCaptureEventRecord(const LocalProxyConfiguration& configuration,
                                                         std::shared_ptr<const CaptureConnectionInfo> connection,
                                                         CaptureDirection direction,
                                                         std::span<const std::uint8_t> payload,
                                                         CaptureType captureType, bool decrypted,
                                                         std::string_view action, double timestamp) {
  const auto limit = static_cast<std::uint64_t>(std::max<std::int64_t>(configuration.payloadLimitBytes, 0));
  return makeCaptureEventRecord(limit, configuration.redactDecryptedPayloads, std::move(connection), direction,
                                payload, captureType, decrypted, action, timestamp);
}

std::optional<CaptureEventRecord> makeCaptureEventRecord(std::uint64_t limit, bool redactDecryptedPayloads,
                                                         std::shared_ptr<const CaptureConnectionInfo> connection,
                                                         CaptureDirection direction,
                                                         std::span<const std::uint8_t> payload,
                                                         CaptureType captureType, bool decrypted,
                                                         std::string_view action, double timestamp) {
  const CaptureAction effective = effectiveCaptureAction(action);
  if (effective == CaptureAction::none) return std::nullopt;
  CaptureEventRecord record;
  record.timestamp = timestamp;
  record.connection = std::move(connection);
  record.direction = direction;
  record.decrypted = decrypted;
  record.length = payload.size();
  if (effective == CaptureAction::metadata) {
    record.metadataOnly = true;
    record.captureType = CaptureType::transportMetadata;
    return record;
  }
  record.captureType = captureType;
  const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(payload.size(), limit));
  record.truncated = payload.size() > kept;
  record.payloadRedacted = decrypted && redactDecryptedPayloads;
  if (!record.payloadRedacted) record.keptPayload.assign(reinterpret_cast<const char*>(payload.data()), kept);
  return record;
}

CaptureEventBuilder::CaptureEventBuilder(std::shared_ptr<LocalCaptureWriter> writer, std::string connectionID,
                                         std::string host, std::uint16_t port, std::string action)
    : writer_(std::move(writer)),
      connection_(std::make_shared<const CaptureConnectionInfo>(
          CaptureConnectionInfo{std::move(connectionID), std::move(host), port})),
      action_(std::move(action)) {}

void CaptureEventBuilder::recordRequestHead(bool isConnect, std::span<const std::uint8_t> receivedBytes) {
  // A plain-HTTP request is recorded once, whole, as its initial payload; a head record before it
  // would count its upload twice.
  if (!isConnect) return;
  const auto head = receivedBytes.first(std::min(receivedBytes.size(), kRequestHeadRecordLimitBytes));
  if (head.empty()) return;
  recordCaptureEvent(CaptureDirection::outbound, head, CaptureType::transportMetadata, false);
}

void CaptureEventBuilder::recordRequestHead(bool isConnect, std::string_view receivedBytes) {
  recordRequestHead(isConnect, bytesOf(receivedBytes));
}

void CaptureEventBuilder::recordCaptureEvent(CaptureDirection direction, std::span<const std::uint8_t> payload,
                                             CaptureType captureType, bool decrypted) {
  if (!writer_) return;
  // Nothing is copied for a paused run; the capture thread checks the flag again when it builds
  // the line.
  if (writer_->isPaused()) return;
  const auto& configuration = writer_->configuration();
  auto limit = static_cast<std::uint64_t>(std::max<std::int64_t>(configuration.payloadLimitBytes, 0));
  auto& kept = keptBytes_[direction == CaptureDirection::outbound ? 0 : 1];
  if (configuration.headerOnlyCapture) limit = std::min<std::uint64_t>(limit, kHeaderOnlyBytesPerDirection - kept);
  auto record = makeCaptureEventRecord(limit, configuration.redactDecryptedPayloads, connection_, direction, payload,
                                       captureType, decrypted, action_, captureTimestampNow());
  if (!record) return;
  if (configuration.headerOnlyCapture) {
    // A withheld payload still uses the budget: header-only means only the start of a stream.
    kept += std::min<std::uint64_t>(payload.size(), limit);
  }
  writer_->writeCaptureEvent(std::move(*record));
}

void CaptureEventBuilder::recordCaptureEvent(CaptureDirection direction, std::string_view payload,
                                             CaptureType captureType, bool decrypted) {
  recordCaptureEvent(direction, bytesOf(payload), captureType, decrypted);
}

}  // namespace nimbra
