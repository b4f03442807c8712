#include "records/CaptureSession.h"

#include <array>
#include <functional>

#include "localization/Localization.h"
#include "platform/Base64.h"
#include "platform/Text.h"
#include "platform/Uuid.h"
#include "records/SaturatingAdd.h"

namespace nimbra {
namespace {

constexpr std::string_view kPlaintextCaptureType = to_string(CaptureType::httpsPlaintext);
constexpr std::string_view kOutboundDirection = to_string(CaptureDirection::outbound);

Date eventDate(const CaptureEvent& event) {
  return event.timestamp ? dateFromTimeIntervalSince1970(*event.timestamp) : currentDate();
}

struct HTTPUnavailableText {
  std::string_view title;
  std::string_view message;
};

constexpr std::array<HTTPUnavailableText, 7> kHTTPUnavailableTexts = {{
    {localizationKey("QUIC / HTTP3 暂不能解析"),
     localizationKey("当前核心只保存 QUIC / HTTP3 原始加密流量，无法直接还原 HTTP 请求和响应。")},
    {localizationKey("ICMP 没有 HTTP 报文"), localizationKey("该连接是网络控制报文，只能查看方向、字节数与原始片段。")},
    {localizationKey("HTTPS 明文已隐藏"),
     localizationKey("“隐藏 HTTPS 解密正文”会在写入前丢弃明文，因此请求头和正文无法事后恢复。请关闭该选项、停止后重新开始抓包，并重新发起请求。")},
    {localizationKey("当前仅记录元数据"),
     localizationKey("当前规则只记录元数据，文件中没有请求或响应内容。请改为完整抓包后重新发起请求。")},
    {localizationKey("尚未组成完整 HTTP 报文"),
     localizationKey("已经取得 HTTPS 明文，但片段尚未组成完整 HTTP/1.1 报文，或头部模式截断了关键内容。")},
    {localizationKey("当前连接仍是加密 TLS"),
     localizationKey("这里只取得 TLS 加密字节。请确认证书已安装并信任、HTTPS 解密已开启，然后重新建立连接。")},
    {localizationKey("没有识别到 HTTP 报文"),
     localizationKey("该连接可能不是 HTTP/1.1，或只包含传输层数据。可以在“原始”中查看现有片段。")},
}};

const HTTPUnavailableText& httpUnavailableText(const CaptureSession& s) {
  std::size_t row = 6;
  if (s.captureType == kQuicCaptureType || (s.transportProtocol == kUDPTransportProtocol && s.port == 443)) {
    row = 0;
  } else if (s.transportProtocol.find(kICMPTransportProtocolMark) != std::string::npos) {
    row = 1;
  } else if (s.hasRedactedPlaintext) {
    row = 2;
  } else if (s.isMetadataOnly) {
    row = 3;
  } else if (s.decrypted) {
    row = 4;
  } else if (s.transportProtocol == kCaptureTransportProtocol && s.port == 443) {
    row = 5;
  }
  return kHTTPUnavailableTexts[row];
}

}  // namespace

CaptureSession CaptureSession::initFromEvent(const CaptureEvent& event,
                                             std::optional<std::span<const std::uint8_t>> payload) {
  CaptureSession session;
  session.id = event.connectionID ? *event.connectionID : makeUuidString();
  session.host = event.remoteHost ? *event.remoteHost : std::string(kUnknownHost);
  session.port = event.remotePort.value_or(0);
  session.transportProtocol = asciiUppercased(event.transportProtocol ? *event.transportProtocol : "unknown");
  session.captureType = event.captureType ? *event.captureType : std::string(to_string(CaptureType::transport));
  session.decrypted = event.decrypted.value_or(false);
  session.captureAction = event.captureAction ? *event.captureAction : std::string(to_string(CaptureAction::full));
  session.firstActivity = session.lastActivity = eventDate(event);
  session.applyEvent(event, payload);
  return session;
}

void CaptureSession::applyEvent(const CaptureEvent& event, std::optional<std::span<const std::uint8_t>> payload) {
  if (event.remoteHost && *event.remoteHost != kUnknownHost) host = *event.remoteHost;
  if (event.remotePort) port = *event.remotePort;
  if (event.transportProtocol) transportProtocol = asciiUppercased(*event.transportProtocol);
  if (event.captureType) captureType = *event.captureType;
  const bool eventDecrypted = event.decrypted.value_or(false);
  const bool eventTruncated = event.truncated.value_or(false);
  if (eventDecrypted) decrypted = true;
  if (eventTruncated) truncated = true;
  const bool eventMetadataOnly = event.metadataOnly.value_or(false);
  isMetadataOnly = eventCount == 0 ? eventMetadataOnly : (isMetadataOnly && eventMetadataOnly);
  if (event.captureAction) captureAction = *event.captureAction;
  lastActivity = eventDate(event);
  eventCount = saturatingAdd(eventCount, 1);

  Bytes decoded;
  if (!payload) {
    if (event.payloadBase64 && !base64DecodeAppend(*event.payloadBase64, decoded)) decoded.clear();
    payload = std::span<const std::uint8_t>(decoded);
  }
  const std::int64_t byteCount = event.length ? *event.length : static_cast<std::int64_t>(payload->size());

  const bool plaintext = eventDecrypted && event.captureType && *event.captureType == kPlaintextCaptureType;
  if (plaintext) {
    hasPlaintextStream = true;
    if (event.payloadRedacted.value_or(false)) hasRedactedPlaintext = true;
    if (eventTruncated) plaintextPreviewTruncated = true;
  } else if (eventTruncated) {
    transportPreviewTruncated = true;
  }

  const bool outbound = event.direction && *event.direction == kOutboundDirection;
  auto& counter = outbound ? uploadBytes : downloadBytes;
  counter = saturatingAdd(counter, byteCount);

  SharedBytes& stream = plaintext ? (outbound ? plaintextRequestData : plaintextResponseData)
                                  : (outbound ? transportRequestData : transportResponseData);
  const std::size_t limit = plaintext ? kPlaintextStreamLimitBytes : kTransportStreamLimitBytes;
  if (appendCappedPayload(*payload, stream, limit)) {
    truncated = true;
    (plaintext ? plaintextPreviewTruncated : transportPreviewTruncated) = true;
  }
}

bool CaptureSession::ignoresPayloadOf(const CaptureEvent& event) const {
  if (!event.length || !truncated) return false;
  const bool plaintext = event.decrypted.value_or(false) && event.captureType && *event.captureType == kPlaintextCaptureType;
  const bool outbound = event.direction && *event.direction == kOutboundDirection;
  const SharedBytes& stream = plaintext ? (outbound ? plaintextRequestData : plaintextResponseData)
                                        : (outbound ? transportRequestData : transportResponseData);
  const std::size_t limit = plaintext ? kPlaintextStreamLimitBytes : kTransportStreamLimitBytes;
  const bool previewTruncated = plaintext ? plaintextPreviewTruncated : transportPreviewTruncated;
  return previewTruncated && stream.size() >= limit;
}

bool CaptureSession::appendCappedPayload(std::span<const std::uint8_t> payload, SharedBytes& stream,
                                         std::size_t limit) {
  if (payload.empty()) return false;
  if (stream.size() >= limit) return true;
  const std::size_t room = limit - stream.size();
  if (payload.size() <= room) {
    stream.append(payload, limit);
    return false;
  }
  stream.append(payload.first(room), limit);
  return true;
}

std::int64_t CaptureSession::retainedPayloadBytes() const {
  return static_cast<std::int64_t>(transportRequestData.size() + transportResponseData.size() +
                                   plaintextRequestData.size() + plaintextResponseData.size());
}

void CaptureSession::dropRetainedPayload() {
  const bool hadTransport = !transportRequestData.empty() || !transportResponseData.empty();
  const bool hadPlaintext = !plaintextRequestData.empty() || !plaintextResponseData.empty();
  transportRequestData.clear();
  transportResponseData.clear();
  plaintextRequestData.clear();
  plaintextResponseData.clear();
  if (hadTransport) transportPreviewTruncated = true;
  if (hadPlaintext) plaintextPreviewTruncated = true;
  if (hadTransport || hadPlaintext) truncated = true;
}

std::string CaptureSession::displayAddress() const {
  std::string address;
  if (host.find(':') != std::string::npos) {
    address.append("[").append(host).append("]");
  } else {
    address = host;
  }
  if (port >= 1) address.append(":").append(std::to_string(port));
  return address;
}

std::string CaptureSession::httpUnavailableTitle() const { return localized(httpUnavailableText(*this).title); }

std::string CaptureSession::httpUnavailableMessage() const { return localized(httpUnavailableText(*this).message); }

CaptureSession::HTTPStreams CaptureSession::httpStreams() const {
  if (hasPlaintextStream) return {plaintextRequestData, plaintextResponseData, plaintextPreviewTruncated, true};
  return {transportRequestData, transportResponseData, transportPreviewTruncated, false};
}

std::string CaptureSession::httpTransactionCacheKey() const {
  const auto streams = httpStreams();
  std::string key = id;
  key += streams.plaintext ? "|plaintext|" : "|transport|";
  key += std::to_string(streams.request.size());
  key += '|';
  key += std::to_string(streams.response.size());
  key += streams.truncated ? "|truncated" : "|complete";
  return key;
}

}  // namespace nimbra

std::size_t std::hash<nimbra::CaptureSession>::operator()(const nimbra::CaptureSession& s) const noexcept {
  std::size_t seed = 0;
  auto combine = [&seed](std::size_t value) { seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2); };
  auto text = [&](std::string_view v) { combine(std::hash<std::string_view>{}(v)); };
  text(s.id);
  text(s.host);
  combine(std::hash<std::int64_t>{}(s.port));
  text(s.transportProtocol);
  text(s.captureType);
  combine(s.decrypted);
  combine(std::hash<double>{}(nimbra::timeIntervalSince1970(s.firstActivity)));
  combine(std::hash<double>{}(nimbra::timeIntervalSince1970(s.lastActivity)));
  combine(std::hash<std::int64_t>{}(s.uploadBytes));
  combine(std::hash<std::int64_t>{}(s.downloadBytes));
  combine(std::hash<std::int64_t>{}(s.eventCount));
  combine(s.truncated);
  combine(s.isMetadataOnly);
  combine(s.hasPlaintextStream);
  combine(s.hasRedactedPlaintext);
  text(s.captureAction);
  text(s.transportRequestData.view());
  text(s.transportResponseData.view());
  text(s.plaintextRequestData.view());
  text(s.plaintextResponseData.view());
  combine(s.transportPreviewTruncated);
  combine(s.plaintextPreviewTruncated);
  return seed;
}
