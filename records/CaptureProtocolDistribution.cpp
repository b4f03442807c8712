#include "records/CaptureProtocolDistribution.h"

#include <algorithm>

#include "capture_format/CaptureFileFormat.h"
#include "records/CaptureSession.h"

namespace nimbra {

std::string_view to_string(CaptureProtocolClass protocolClass) {
  switch (protocolClass) {
    case CaptureProtocolClass::tcp: return "tcp";
    case CaptureProtocolClass::udp: return "udp";
    case CaptureProtocolClass::quic: return "quic";
    case CaptureProtocolClass::icmp: return "icmp";
  }
  return "tcp";
}

std::optional<CaptureProtocolClass> classifyCaptureProtocol(const CaptureSession& session) {
  const auto& protocol = session.transportProtocol;
  if (session.captureType == kQuicCaptureType) return CaptureProtocolClass::quic;
  if (protocol == kUDPTransportProtocol && session.port == 443) return CaptureProtocolClass::quic;
  if (protocol.find(kICMPTransportProtocolMark) != std::string::npos) return CaptureProtocolClass::icmp;
  if (protocol == kUDPTransportProtocol) return CaptureProtocolClass::udp;
  if (protocol == kCaptureTransportProtocol) return CaptureProtocolClass::tcp;
  return std::nullopt;
}

void CaptureProtocolDistribution::adjust(std::optional<CaptureProtocolClass> protocolClass, std::int64_t delta) {
  if (!protocolClass) return;
  std::int64_t* counter = nullptr;
  switch (*protocolClass) {
    case CaptureProtocolClass::tcp: counter = &tcp; break;
    case CaptureProtocolClass::udp: counter = &udp; break;
    case CaptureProtocolClass::quic: counter = &quic; break;
    case CaptureProtocolClass::icmp: counter = &icmp; break;
  }
  *counter = std::max<std::int64_t>(0, *counter + delta);
}

}  // namespace nimbra
