#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/CaptureEventRecord.h"

namespace nimbra {

// A value of a capture file record: text, signed or unsigned integer, floating point or boolean.
using CaptureRecordValue = std::variant<std::string, std::int64_t, std::uint64_t, double, bool>;

// A record as an ordered list of keys and values; written in this order.
using CaptureRecord = std::vector<std::pair<std::string, CaptureRecordValue>>;

// Compact JSON of one record followed by one line feed: no white space, UTF-8 kept as is, "/"
// written as "\/", integers without fraction, floating point always with a fraction. No value
// when a text is not valid UTF-8, a number is not finite, or the record is empty.
std::optional<std::string> encodeCaptureRecordLine(const CaptureRecord& record);

// The line of one capture event record, keys in their documented order, "payloadBase64" only
// when the record keeps payload bytes.
std::optional<std::string> encodeCaptureEventLine(const CaptureEventRecord& event);

// The summary record written once per proxy start.
CaptureRecord makeCaptureSummaryRecord(double timestamp, std::uint64_t jsonlBytes, std::uint64_t jsonlLimitBytes,
                                       std::uint64_t droppedEvents, std::uint16_t port);

// Seconds since 1970 with a fraction, from the system clock.
double captureTimestampNow();

}  // namespace nimbra
