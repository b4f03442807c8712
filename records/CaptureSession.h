#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/CaptureEvent.h"
#include "records/Date.h"
#include "records/SharedBytes.h"

namespace nimbra {

// Everything known about one client connection, folded from its capture events in file order.
// A value: copies share the kept byte streams, so the reader can hand out whole lists cheaply.
struct CaptureSession {
  static constexpr std::size_t kTransportStreamLimitBytes = 262'144;
  static constexpr std::size_t kPlaintextStreamLimitBytes = 2'097'152;
  static constexpr std::string_view kUnknownHost = "unknown";

  std::string id;
  std::string host{kUnknownHost};
  std::int64_t port = 0;
  std::string transportProtocol;
  std::string captureType{to_string(CaptureType::transport)};
  bool decrypted = false;
  Date firstActivity;
  Date lastActivity;
  std::int64_t uploadBytes = 0;
  std::int64_t downloadBytes = 0;
  std::int64_t eventCount = 0;
  bool truncated = false;
  bool isMetadataOnly = false;
  bool hasPlaintextStream = false;
  bool hasRedactedPlaintext = false;
  std::string captureAction{to_string(CaptureAction::full)};
  SharedBytes transportRequestData;
  SharedBytes transportResponseData;
  SharedBytes plaintextRequestData;
  SharedBytes plaintextResponseData;
  bool transportPreviewTruncated = false;
  bool plaintextPreviewTruncated = false;

  // A new session from the first event of a connection; the event is folded in as well.
  // `payload` is the event's decoded payload; without one the session decodes it itself.
  static CaptureSession initFromEvent(const CaptureEvent& event,
                                      std::optional<std::span<const std::uint8_t>> payload = std::nullopt);

  // Folds one more event of the same connection into the session.
  void applyEvent(const CaptureEvent& event, std::optional<std::span<const std::uint8_t>> payload = std::nullopt);

  // True when folding `event` would give the same session whatever its payload holds: its stream
  // is full and already marked as cut, and the event names its length. The reader then skips
  // decoding payloads that could not be kept anyway (most bytes of a large transfer).
  bool ignoresPayloadOf(const CaptureEvent& event) const;

  // Appends as much of `payload` as fits below `limit`; true when bytes of it were left out.
  static bool appendCappedPayload(std::span<const std::uint8_t> payload, SharedBytes& stream, std::size_t limit);

  // Bytes held by the four streams; the reader's payload budget counts these.
  std::int64_t retainedPayloadBytes() const;

  // Empties the four streams, marking the streams that lost bytes as truncated.
  void dropRetainedPayload();

  // "host:port" for lists and search; an IPv6 literal in brackets; no port part for port 0.
  std::string displayAddress() const;

  // Why the session shows no HTTP message: a short title and a longer explanation, localized.
  std::string httpUnavailableTitle() const;
  std::string httpUnavailableMessage() const;

  // The stream pair that HTTP decoding reads: the plaintext pair once decrypted plaintext was
  // recorded, else the transport pair.
  struct HTTPStreams {
    const SharedBytes& request;
    const SharedBytes& response;
    bool truncated;
    bool plaintext;
  };
  HTTPStreams httpStreams() const;

  // Key of the parsed transactions of the chosen streams: "id|plaintext|120|3400|complete".
  // Streams that grew give a new key, streams stopped at their caps keep theirs.
  std::string httpTransactionCacheKey() const;

  // The parsed HTTP transactions (`httpTransactions`) live with the HTTP parser, which builds
  // them from httpStreams() and caches them under httpTransactionCacheKey().

  friend bool operator==(const CaptureSession&, const CaptureSession&) = default;
};

}  // namespace nimbra

template <>
struct std::hash<nimbra::CaptureSession> {
  std::size_t operator()(const nimbra::CaptureSession& session) const noexcept;
};
