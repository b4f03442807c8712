#include "records/CaptureEventDecoder.h"

#include <simdjson.h>

#include <cstring>
#include <vector>

namespace nimbra {
namespace {

namespace od = simdjson::ondemand;
using Key = CaptureEvent::CodingKey;

static_assert(CaptureEventDecoder::kRequiredPadding >= simdjson::SIMDJSON_PADDING);

// Nesting deeper than this in an ignored value rejects the line instead of recursing further.
constexpr int kMaximumIgnoredDepth = 64;

// Ignored values are still checked, so that a malformed line is dropped as a whole.
bool isWellFormed(od::value value, int depth) {
  if (depth > kMaximumIgnoredDepth) return false;
  od::json_type type;
  if (value.type().get(type)) return false;
  switch (type) {
    case od::json_type::object: {
      od::object object;
      if (value.get_object().get(object)) return false;
      for (auto field : object) {
        std::string_view key;
        if (field.unescaped_key().get(key)) return false;
        od::value inner;
        if (field.value().get(inner)) return false;
        if (!isWellFormed(inner, depth + 1)) return false;
      }
      return true;
    }
    case od::json_type::array: {
      od::array array;
      if (value.get_array().get(array)) return false;
      for (auto element : array) {
        od::value inner;
        if (element.get(inner)) return false;
        if (!isWellFormed(inner, depth + 1)) return false;
      }
      return true;
    }
    case od::json_type::number: {
      od::number number;
      return !value.get_number().get(number);
    }
    case od::json_type::string: {
      std::string_view text;
      return !value.get_string().get(text);
    }
    case od::json_type::boolean: {
      bool flag;
      return !value.get_bool().get(flag);
    }
    case od::json_type::null: {
      bool isNull = false;
      return !value.is_null().get(isNull) && isNull;
    }
  }
  return false;
}

bool readText(od::value& value, std::optional<std::string>& field) {
  std::string_view text;
  if (value.get_string().get(text)) return false;
  field.emplace(text);
  return true;
}

bool readBool(od::value& value, std::optional<bool>& field) {
  bool flag;
  if (value.get_bool().get(flag)) return false;
  field = flag;
  return true;
}

bool readSigned(od::value& value, std::optional<std::int64_t>& field) {
  std::int64_t number;
  if (value.get_int64().get(number)) return false;
  field = number;
  return true;
}

bool readUnsigned(od::value& value, std::optional<std::uint64_t>& field) {
  std::uint64_t number;
  if (value.get_uint64().get(number)) return false;
  field = number;
  return true;
}

bool readDouble(od::value& value, std::optional<double>& field) {
  double number;
  if (value.get_double().get(number)) return false;
  field = number;
  return true;
}

// Clears the field a null stands for, so that a later null for a repeated key also counts.
void clearField(CaptureEvent& event, Key key) {
  switch (key) {
    case Key::timestamp: event.timestamp.reset(); break;
    case Key::connectionID: event.connectionID.reset(); break;
    case Key::remoteHost: event.remoteHost.reset(); break;
    case Key::remotePort: event.remotePort.reset(); break;
    case Key::transportProtocol: event.transportProtocol.reset(); break;
    case Key::direction: event.direction.reset(); break;
    case Key::captureType: event.captureType.reset(); break;
    case Key::decrypted: event.decrypted.reset(); break;
    case Key::length: event.length.reset(); break;
    case Key::capturedLength: event.capturedLength.reset(); break;
    case Key::payloadBase64: event.payloadBase64.reset(); break;
    case Key::truncated: event.truncated.reset(); break;
    case Key::payloadRedacted: event.payloadRedacted.reset(); break;
    case Key::metadataOnly: event.metadataOnly.reset(); break;
    case Key::captureAction: event.captureAction.reset(); break;
    case Key::jsonlBytes: event.jsonlBytes.reset(); break;
    case Key::pcapBytes: event.pcapBytes.reset(); break;
    case Key::droppedEvents: event.droppedEvents.reset(); break;
  }
}

bool readField(CaptureEvent& event, Key key, od::value& value) {
  switch (key) {
    case Key::timestamp: return readDouble(value, event.timestamp);
    case Key::connectionID: return readText(value, event.connectionID);
    case Key::remoteHost: return readText(value, event.remoteHost);
    case Key::remotePort: return readSigned(value, event.remotePort);
    case Key::transportProtocol: return readText(value, event.transportProtocol);
    case Key::direction: return readText(value, event.direction);
    case Key::captureType: return readText(value, event.captureType);
    case Key::decrypted: return readBool(value, event.decrypted);
    case Key::length: return readSigned(value, event.length);
    case Key::capturedLength: return readSigned(value, event.capturedLength);
    case Key::payloadBase64: return readText(value, event.payloadBase64);
    case Key::truncated: return readBool(value, event.truncated);
    case Key::payloadRedacted: return readBool(value, event.payloadRedacted);
    case Key::metadataOnly: return readBool(value, event.metadataOnly);
    case Key::captureAction: return readText(value, event.captureAction);
    case Key::jsonlBytes: return readUnsigned(value, event.jsonlBytes);
    case Key::pcapBytes: return readUnsigned(value, event.pcapBytes);
    case Key::droppedEvents: return readUnsigned(value, event.droppedEvents);
  }
  return false;
}

}  // namespace

struct CaptureEventDecoder::Parser {
  od::parser parser;
  std::vector<char> scratch;
};

CaptureEventDecoder::CaptureEventDecoder() : parser_(std::make_unique<Parser>()) {}
CaptureEventDecoder::~CaptureEventDecoder() = default;

std::optional<CaptureEvent> CaptureEventDecoder::decode(std::string_view line) {
  auto& scratch = parser_->scratch;
  scratch.resize(line.size() + kRequiredPadding);
  if (!line.empty()) std::memcpy(scratch.data(), line.data(), line.size());
  std::memset(scratch.data() + line.size(), ' ', kRequiredPadding);
  return decodeInPaddedBuffer(std::string_view(scratch.data(), line.size()));
}

std::optional<CaptureEvent> CaptureEventDecoder::decodeInPaddedBuffer(std::string_view line) {
  od::document document;
  if (parser_->parser.iterate(line.data(), line.size(), line.size() + kRequiredPadding).get(document)) {
    return std::nullopt;
  }
  // Skipping the whole value first finds anything after it (a second value, a stray brace):
  // such a line is not one JSON object. Only the structure is walked, so this is cheap.
  std::string_view whole;
  if (document.raw_json().get(whole)) return std::nullopt;
  if (whole.data() + whole.size() != line.data() + line.size()) return std::nullopt;
  document.rewind();
  od::object object;
  if (document.get_object().get(object)) return std::nullopt;
  CaptureEvent event;
  for (auto field : object) {
    std::string_view keyText;
    if (field.unescaped_key().get(keyText)) return std::nullopt;
    od::value value;
    if (field.value().get(value)) return std::nullopt;
    const auto key = captureEventCodingKeyFromString(keyText);
    if (!key) {
      if (!isWellFormed(value, 0)) return std::nullopt;
      continue;
    }
    bool isNull = false;
    if (value.is_null().get(isNull)) return std::nullopt;
    if (isNull) {
      clearField(event, *key);
      continue;
    }
    if (!readField(event, *key, value)) return std::nullopt;
  }
  return event;
}

}  // namespace nimbra
