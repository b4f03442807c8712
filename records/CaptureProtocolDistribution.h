#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace nimbra {

struct CaptureSession;

// The classes that the dashboard's protocol mix counts sessions by.
enum class CaptureProtocolClass { tcp, udp, quic, icmp };

std::string_view to_string(CaptureProtocolClass protocolClass);

// First match wins: "quic-encrypted" capture type or UDP on port 443 is QUIC; a protocol
// containing "ICMP" is ICMP; then exactly "UDP" and exactly "TCP". Anything else has no class.
std::optional<CaptureProtocolClass> classifyCaptureProtocol(const CaptureSession& session);

// Sessions per protocol class. The all-zero value is the empty distribution.
struct CaptureProtocolDistribution {
  std::int64_t tcp = 0;
  std::int64_t udp = 0;
  std::int64_t quic = 0;
  std::int64_t icmp = 0;

  bool isEmpty() const { return tcp == 0 && udp == 0 && quic == 0 && icmp == 0; }

  // Adds `delta` to the class's count, never going below 0; no class changes nothing.
  void adjust(std::optional<CaptureProtocolClass> protocolClass, std::int64_t delta);

  friend bool operator==(const CaptureProtocolDistribution&, const CaptureProtocolDistribution&) = default;
};

}  // namespace nimbra
