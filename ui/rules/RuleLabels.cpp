#include "ui/rules/RuleLabels.h"

#include "localization/Localization.h"
#include "platform/Text.h"

namespace nimbra {

std::string captureActionLabel(CaptureAction action) {
  switch (action) {
    case CaptureAction::full: return localized("完整记录");
    case CaptureAction::metadata: return localized("仅元数据");
    case CaptureAction::none: return localized("不记录");
  }
  return {};
}

std::string matchTypeDisplayName(std::string_view matchType) {
  const std::string lowered = asciiLowercased(matchType);
  if (lowered == "all") return localized("全部");
  if (lowered == "domain") return localized("域名");
  if (lowered == "suffix") return localized("后缀");
  if (lowered == "cidr") return "CIDR";
  std::string upper(matchType);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

std::string matchOperatorLabel(std::string_view matchType) {
  return asciiLowercased(matchType) == "suffix" ? localized("后缀匹配") : localized("等于");
}

std::string_view valuePlaceholder(std::string_view matchType) {
  if (matchType == "all") return "*";
  if (matchType == "cidr") return "192.168.1.0/24";
  if (matchType == "suffix") return "example.com";
  return "api.example.com";
}

}  // namespace nimbra
