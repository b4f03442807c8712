#include "engine/CaptureLine.h"

#include <charconv>
#include <chrono>
#include <cmath>

#include "engine/LocalProxyConfiguration.h"
#include "platform/Base64.h"
#include "platform/Utf8.h"

namespace nimbra {
namespace {

bool appendString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = utf8SequenceLength(text, i);
      if (length == 0) return false;
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
  return true;
}

template <class Integer>
void appendInteger(std::string& out, Integer value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

bool appendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) return false;
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return false;
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  out.append(text);
  // A whole number of seconds still reads as a floating-point value.
  if (text.find('.') == std::string_view::npos) out += ".0";
  return true;
}

void appendKey(std::string& out, std::string_view key, bool first) {
  if (!first) out.push_back(',');
  out.push_back('"');
  out.append(key);  // keys are our own ASCII names
  out += "\":";
}

void appendBool(std::string& out, bool value) { out += value ? "true" : "false"; }

}  // namespace

std::optional<std::string> encodeCaptureRecordLine(const CaptureRecord& record) {
  if (record.empty()) return std::nullopt;
  std::string out;
  out.reserve(256);
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : record) {
    if (!first) out.push_back(',');
    first = false;
    if (!appendString(out, key)) return std::nullopt;
    out.push_back(':');
    bool ok = true;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>) {
            ok = appendString(out, v);
          } else if constexpr (std::is_same_v<T, bool>) {
            appendBool(out, v);
          } else if constexpr (std::is_same_v<T, double>) {
            ok = appendDouble(out, v);
          } else {
            appendInteger(out, v);
          }
        },
        value);
    if (!ok) return std::nullopt;
  }
  out += "}\n";
  return out;
}

std::optional<std::string> encodeCaptureEventLine(const CaptureEventRecord& event) {
  if (!event.connection) return std::nullopt;
  const auto& connection = *event.connection;
  std::string out;
  out.reserve(320 + connection.remoteHost.size() + (event.keptPayload.size() + 2) / 3 * 4);
  out.push_back('{');
  appendKey(out, capture_key::timestamp, true);
  if (!appendDouble(out, event.timestamp)) return std::nullopt;
  appendKey(out, capture_key::connectionID, false);
  if (!appendString(out, connection.connectionID)) return std::nullopt;
  appendKey(out, capture_key::remoteHost, false);
  if (!appendString(out, connection.remoteHost)) return std::nullopt;
  appendKey(out, capture_key::remotePort, false);
  appendInteger(out, connection.remotePort);
  appendKey(out, capture_key::transportProtocol, false);
  appendString(out, kCaptureTransportProtocol);
  appendKey(out, capture_key::direction, false);
  appendString(out, to_string(event.direction));
  appendKey(out, capture_key::captureType, false);
  appendString(out, to_string(event.captureType));
  appendKey(out, capture_key::decrypted, false);
  appendBool(out, event.decrypted);
  appendKey(out, capture_key::length, false);
  appendInteger(out, event.length);
  appendKey(out, capture_key::capturedLength, false);
  appendInteger(out, event.capturedLength());
  appendKey(out, capture_key::truncated, false);
  appendBool(out, event.truncated);
  appendKey(out, capture_key::payloadRedacted, false);
  appendBool(out, event.payloadRedacted);
  appendKey(out, capture_key::metadataOnly, false);
  appendBool(out, event.metadataOnly);
  appendKey(out, capture_key::captureAction, false);
  appendString(out, to_string(event.metadataOnly ? CaptureAction::metadata : CaptureAction::full));
  if (!event.keptPayload.empty()) {
    appendKey(out, capture_key::payloadBase64, false);
    // Base64 has "/" in its alphabet, written escaped like every other solidus.
    const std::string encoded = base64Encode(std::string_view(event.keptPayload));
    out.push_back('"');
    for (const char c : encoded) {
      if (c == '/') out.push_back('\\');
      out.push_back(c);
    }
    out.push_back('"');
  }
  out += "}\n";
  return out;
}

CaptureRecord makeCaptureSummaryRecord(double timestamp, std::uint64_t jsonlBytes, std::uint64_t jsonlLimitBytes,
                                       std::uint64_t droppedEvents, std::uint16_t port) {
  return {
      {std::string(capture_key::timestamp), timestamp},
      {std::string(capture_key::captureType), std::string(kSummaryCaptureType)},
      {std::string(capture_key::jsonlBytes), jsonlBytes},
      {std::string(capture_key::jsonlLimitBytes), jsonlLimitBytes},
      {std::string(capture_key::droppedEvents), droppedEvents},
      {std::string(capture_key::proxyAddress), localProxyAddressText(port)},
  };
}

double captureTimestampNow() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count();
}

}  // namespace nimbra
