#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture_format/CaptureAction.h"

namespace nimbra {

// One capture rule as the rules page edits it. Nothing is normalised when a draft is built or
// copied; `ruleLine` turns it into one line of rule text for the rule parser to judge.
struct CaptureRuleDraft {
  std::string id;  // an upper-case UUID text, fixed at creation
  std::string transportProtocol;
  std::string matchType;
  std::string value;  // empty stands for "*"
  CaptureAction action = CaptureAction::full;
  bool isEnabled = true;

  // A draft with a fresh identity.
  static CaptureRuleDraft make(std::string transportProtocol, std::string matchType, std::string value,
                               CaptureAction action, bool isEnabled = true);

  // "protocol matchType value action", the value "*" when empty; nothing trimmed or validated.
  std::string ruleLine() const;

  // One JSON object with exactly the six keys "id", "transportProtocol", "matchType", "value",
  // "action" and "isEnabled".
  std::string encodeJson() const;
  // Needs all six keys with their JSON types, a UUID "id" and one of the three action names;
  // other keys are ignored.
  static std::optional<CaptureRuleDraft> decodeJson(std::string_view json);

  friend bool operator==(const CaptureRuleDraft&, const CaptureRuleDraft&) = default;
};

// The stored form of a rule list: a JSON array of draft objects. One bad draft fails the list.
std::string encodeCaptureRuleDrafts(const std::vector<CaptureRuleDraft>& drafts);
std::optional<std::vector<CaptureRuleDraft>> decodeCaptureRuleDrafts(std::string_view json);

// Same count and equal drafts position by position; the rules page uses it to see edits.
bool captureRuleDraftArraysEqual(const std::vector<CaptureRuleDraft>& a, const std::vector<CaptureRuleDraft>& b);

// The canonical upper-case form of a UUID text, or nothing when the text is not a UUID.
std::optional<std::string> canonicalUuidText(std::string_view text);

}  // namespace nimbra

template <>
struct std::hash<nimbra::CaptureRuleDraft> {
  std::size_t operator()(const nimbra::CaptureRuleDraft& draft) const noexcept;
};
