#pragma once

#include <string>
#include <string_view>

#include "app/NimbraAppModel.h"

namespace nimbra {

// Display texts of rules, looked up in the current interface language at every call.

// "完整记录", "仅元数据", "不记录".
std::string captureActionLabel(CaptureAction action);
// "全部", "域名", "后缀", "CIDR" (untranslated); any other match type upper-cased as stored.
std::string matchTypeDisplayName(std::string_view matchType);
// "后缀匹配" for a suffix rule, "等于" for every other match type.
std::string matchOperatorLabel(std::string_view matchType);
// The value field's placeholder, chosen by the exact match type; never translated.
std::string_view valuePlaceholder(std::string_view matchType);

}  // namespace nimbra
