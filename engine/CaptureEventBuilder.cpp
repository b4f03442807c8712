#include "engine/CaptureEventBuilder.h"

#include "engine/LocalCaptureWriter.h"

namespace nimbra {

std::optional<CaptureEventRecord> makeCaptureEventRecord(const LocalProxyConfiguration&,
                                                         std::shared_ptr<const CaptureConnectionInfo>, CaptureDirection,
                                                         std::span<const std::uint8_t>, CaptureType, bool,
                                                         std::string_view, double) {
  return std::nullopt;
}

CaptureEventBuilder::CaptureEventBuilder(std::shared_ptr<LocalCaptureWriter> writer, std::string connectionID,
                                         std::string host, std::uint16_t port, std::string action)
    : writer_(std::move(writer)),
      connection_(std::make_shared<const CaptureConnectionInfo>(
          CaptureConnectionInfo{std::move(connectionID), std::move(host), port})),
      action_(std::move(action)) {}

void CaptureEventBuilder::recordRequestHead(bool, std::span<const std::uint8_t>) {}
void CaptureEventBuilder::recordRequestHead(bool, std::string_view) {}
void CaptureEventBuilder::recordCaptureEvent(CaptureDirection, std::span<const std::uint8_t>, CaptureType, bool) {}
void CaptureEventBuilder::recordCaptureEvent(CaptureDirection, std::string_view, CaptureType, bool) {}

}  // namespace nimbra
