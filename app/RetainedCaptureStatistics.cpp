#include "app/RetainedCaptureStatistics.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "records/SaturatingAdd.h"

namespace nimbra {

void RetainedCaptureStatistics::merge(const CaptureEventStatisticsDelta& delta) {
  if (delta.eventCount == 0) return;
  connectionIDs.insert(delta.connectionIDs.begin(), delta.connectionIDs.end());
  eventCount = saturatingAdd(eventCount, delta.eventCount);
  uploadBytes = saturatingAdd(uploadBytes, delta.uploadBytes);
  downloadBytes = saturatingAdd(downloadBytes, delta.downloadBytes);
  lastEventTimestamp = std::max(lastEventTimestamp, delta.lastEventTimestamp);
}

std::string RetainedCaptureStatistics::encodeJson() const {
  nlohmann::json object = nlohmann::json::object();
  object["connectionIDs"] = nlohmann::json::array();
  for (const auto& id : connectionIDs) object["connectionIDs"].push_back(id);
  object["eventCount"] = eventCount;
  object["uploadBytes"] = uploadBytes;
  object["downloadBytes"] = downloadBytes;
  object["lastEventTimestamp"] = lastEventTimestamp;
  // Invalid UTF-8 in an identifier is replaced rather than failing the whole record.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

std::optional<std::int64_t> integerOf(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return value.get<std::int64_t>();
  }
  return std::nullopt;
}

}  // namespace

std::optional<RetainedCaptureStatistics> RetainedCaptureStatistics::decodeJson(std::string_view json) {
  const auto object = nlohmann::json::parse(json, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;
  const auto ids = object.find("connectionIDs");
  const auto events = object.find("eventCount");
  const auto upload = object.find("uploadBytes");
  const auto download = object.find("downloadBytes");
  const auto last = object.find("lastEventTimestamp");
  if (ids == object.end() || events == object.end() || upload == object.end() || download == object.end() ||
      last == object.end()) {
    return std::nullopt;
  }
  if (!ids->is_array() || !last->is_number()) return std::nullopt;
  RetainedCaptureStatistics statistics;
  for (const auto& id : *ids) {
    if (!id.is_string()) return std::nullopt;
    statistics.connectionIDs.insert(id.get<std::string>());
  }
  const auto eventCount = integerOf(*events);
  const auto uploadBytes = integerOf(*upload);
  const auto downloadBytes = integerOf(*download);
  if (!eventCount || !uploadBytes || !downloadBytes) return std::nullopt;
  statistics.eventCount = *eventCount;
  statistics.uploadBytes = *uploadBytes;
  statistics.downloadBytes = *downloadBytes;
  statistics.lastEventTimestamp = last->get<double>();
  return statistics;
}

}  // namespace nimbra
