#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/CaptureSession.h"

namespace nimbra::test {

// A CaptureSession folded from capture events, as the reader builds them.
class SessionBuilder {
 public:
  SessionBuilder(std::string id, std::string host, std::int64_t port) {
    first_.connectionID = std::move(id);
    first_.remoteHost = std::move(host);
    first_.remotePort = port;
    first_.transportProtocol = "tcp";
    first_.timestamp = 1'790'000'000;
  }

  // Every later chunk is decrypted HTTPS plaintext.
  SessionBuilder& decrypted() {
    decrypted_ = true;
    captureType_ = "https-plaintext";
    return *this;
  }
  SessionBuilder& captureType(std::string type) {
    captureType_ = std::move(type);
    return *this;
  }
  SessionBuilder& metadataOnly(std::int64_t length) {
    CaptureEvent event = nextEvent("outbound");
    event.metadataOnly = true;
    event.length = length;
    fold(event, {});
    return *this;
  }
  SessionBuilder& sent(std::string_view bytes) { return chunk("outbound", bytes); }
  SessionBuilder& received(std::string_view bytes) { return chunk("inbound", bytes); }

  CaptureSession build() const {
    if (session_) return *session_;
    CaptureSession empty = CaptureSession::initFromEvent(first_, std::span<const std::uint8_t>());
    return empty;
  }

 private:
  SessionBuilder& chunk(const char* direction, std::string_view bytes) {
    fold(nextEvent(direction), bytes);
    return *this;
  }

  CaptureEvent nextEvent(const char* direction) {
    CaptureEvent event = first_;
    event.timestamp = *first_.timestamp + static_cast<double>(++count_);
    event.direction = direction;
    event.captureType = captureType_;
    event.decrypted = decrypted_;
    return event;
  }

  void fold(const CaptureEvent& event, std::string_view bytes) {
    const std::span<const std::uint8_t> payload(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (session_) {
      session_->applyEvent(event, payload);
    } else {
      session_ = CaptureSession::initFromEvent(event, payload);
    }
  }

  CaptureEvent first_;
  std::string captureType_ = "transport";
  bool decrypted_ = false;
  int count_ = 0;
  std::optional<CaptureSession> session_;
};

}  // namespace nimbra::test
