#include "records/CaptureRuleDraft.h"

#include <nlohmann/json.hpp>

#include "platform/Text.h"
#include "platform/Uuid.h"

namespace nimbra {
namespace {

using Json = nlohmann::json;

Json toJson(const CaptureRuleDraft& draft) {
  return Json{{"id", draft.id},
              {"transportProtocol", draft.transportProtocol},
              {"matchType", draft.matchType},
              {"value", draft.value},
              {"action", std::string(to_string(draft.action))},
              {"isEnabled", draft.isEnabled}};
}

const Json* member(const Json& object, const char* key, Json::value_t type) {
  const auto it = object.find(key);
  if (it == object.end() || it->type() != type) return nullptr;
  return &*it;
}

std::optional<CaptureRuleDraft> fromJson(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto* id = member(object, "id", Json::value_t::string);
  const auto* protocol = member(object, "transportProtocol", Json::value_t::string);
  const auto* matchType = member(object, "matchType", Json::value_t::string);
  const auto* value = member(object, "value", Json::value_t::string);
  const auto* action = member(object, "action", Json::value_t::string);
  const auto* enabled = member(object, "isEnabled", Json::value_t::boolean);
  if (!id || !protocol || !matchType || !value || !action || !enabled) return std::nullopt;
  auto canonicalID = canonicalUuidText(id->get_ref<const std::string&>());
  auto parsedAction = captureActionFromString(action->get_ref<const std::string&>());
  if (!canonicalID || !parsedAction) return std::nullopt;
  return CaptureRuleDraft{std::move(*canonicalID),
                          protocol->get<std::string>(),
                          matchType->get<std::string>(),
                          value->get<std::string>(),
                          *parsedAction,
                          enabled->get<bool>()};
}

std::optional<Json> parse(std::string_view json) {
  Json parsed = Json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

CaptureRuleDraft CaptureRuleDraft::make(std::string transportProtocol, std::string matchType, std::string value,
                                        CaptureAction action, bool isEnabled) {
  return CaptureRuleDraft{makeUuidString(), std::move(transportProtocol), std::move(matchType), std::move(value),
                          action, isEnabled};
}

std::string CaptureRuleDraft::ruleLine() const {
  std::string line = transportProtocol;
  line += ' ';
  line += matchType;
  line += ' ';
  line += value.empty() ? std::string("*") : value;
  line += ' ';
  line += to_string(action);
  return line;
}

std::string CaptureRuleDraft::encodeJson() const { return toJson(*this).dump(); }

std::optional<CaptureRuleDraft> CaptureRuleDraft::decodeJson(std::string_view json) {
  const auto parsed = parse(json);
  if (!parsed) return std::nullopt;
  return fromJson(*parsed);
}

std::string encodeCaptureRuleDrafts(const std::vector<CaptureRuleDraft>& drafts) {
  Json list = Json::array();
  for (const auto& draft : drafts) list.push_back(toJson(draft));
  return list.dump();
}

std::optional<std::vector<CaptureRuleDraft>> decodeCaptureRuleDrafts(std::string_view json) {
  const auto parsed = parse(json);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<CaptureRuleDraft> drafts;
  drafts.reserve(parsed->size());
  for (const auto& element : *parsed) {
    auto draft = fromJson(element);
    if (!draft) return std::nullopt;
    drafts.push_back(std::move(*draft));
  }
  return drafts;
}

bool captureRuleDraftArraysEqual(const std::vector<CaptureRuleDraft>& a, const std::vector<CaptureRuleDraft>& b) {
  if (a.size() != b.size()) return false;
  if (&a == &b || a.empty()) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

std::optional<std::string> canonicalUuidText(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string canonical(text);
  for (std::size_t i = 0; i < canonical.size(); ++i) {
    char& c = canonical[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return std::nullopt;
    } else if (!isHexDigit(c)) {
      return std::nullopt;
    } else {
      c = asciiToUpper(c);
    }
  }
  return canonical;
}

}  // namespace nimbra

std::size_t std::hash<nimbra::CaptureRuleDraft>::operator()(const nimbra::CaptureRuleDraft& draft) const noexcept {
  std::size_t seed = 0;
  auto combine = [&seed](std::size_t value) { seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2); };
  const std::hash<std::string_view> text;
  combine(text(draft.id));
  combine(text(draft.transportProtocol));
  combine(text(draft.matchType));
  combine(text(draft.value));
  combine(text(nimbra::to_string(draft.action)));
  combine(draft.isEnabled);
  return seed;
}
