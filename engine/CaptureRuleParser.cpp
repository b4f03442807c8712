#include "engine/CaptureRuleParser.h"

#include <algorithm>
#include <cstdint>

#include "localization/Localization.h"
#include "engine/IPAddressText.h"
#include "platform/HostName.h"
#include "platform/Text.h"
#include "platform/Utf8.h"

namespace nimbra {
namespace {

constexpr std::string_view kInvalidRuleFormat = localizationKey("抓包规则第 %@ 行无效：%@");
constexpr std::string_view kFieldCountReason = localizationKey("格式应为：协议 匹配类型 值 动作");
constexpr std::string_view kProtocolReason = localizationKey("本地代理协议仅支持 any/tcp");
constexpr std::string_view kMatchTypeReason = localizationKey("匹配类型仅支持 all/domain/suffix/cidr");
constexpr std::string_view kActionReason = localizationKey("动作仅支持 full/metadata/none");
constexpr std::string_view kAllValueReason = localizationKey("all 的匹配值必须为 *");
constexpr std::string_view kDomainWildcardReason = localizationKey("精确域名不能包含通配符；请改用后缀匹配");
constexpr std::string_view kDomainLengthReason = localizationKey("域名不能为空且不能超过 253 个字符");
constexpr std::string_view kDomainFormatReason = localizationKey("域名格式错误");
constexpr std::string_view kCidrFormatReason = localizationKey("CIDR 格式错误");
constexpr std::string_view kAddressReason = localizationKey("IP 地址格式错误");
constexpr std::string_view kPrefixReason = localizationKey("CIDR 前缀范围错误");

// Lower-cases ASCII letters and the Kelvin sign (whose lower case is "k"). Other non-ASCII
// letters stay as they are: every field test rejects non-ASCII text in either case.
std::string lowercased(std::string_view field) {
  constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field.substr(i, kKelvinSign.size()) == kKelvinSign) {
      out.push_back('k');
      i += kKelvinSign.size() - 1;
    } else {
      out.push_back(asciiToLower(field[i]));
    }
  }
  return out;
}

std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::optional<std::string_view> validateCidrValue(std::string_view value) {
  const auto pieces = splitKeepingEmpty(value, '/');
  if (pieces.size() > 2) return kCidrFormatReason;
  const auto address = parseIPAddress(pieces[0]);
  if (!address) return kAddressReason;
  if (pieces.size() == 1) return std::nullopt;
  const auto prefix = parseSignedDecimal(pieces[1]);
  if (!prefix || *prefix < 0 || *prefix > address->bitCount()) return kPrefixReason;
  return std::nullopt;
}

CaptureRuleError makeError(int line, std::string_view key, CaptureRuleField field) {
  return CaptureRuleError{line, std::string(key), localized(key), field};
}

}  // namespace

std::string CaptureRuleError::localizedDescription() const {
  return localizedFormat(kInvalidRuleFormat, line, message);
}

bool containsNonHostnameScalar(std::string_view text) {
  for (const char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return true;
  }
  return false;
}

std::optional<std::string_view> validateDomainValue(std::string_view value, std::string_view matchType) {
  if (matchType == "domain" && value.starts_with("*.")) return kDomainWildcardReason;
  if (matchType == "suffix") {
    if (value.starts_with("*.")) {
      value.remove_prefix(2);
    } else if (value.starts_with(".")) {
      value.remove_prefix(1);
    }
  }
  if (value.ends_with(".")) value.remove_suffix(1);
  if (value.empty() || value.size() > kMaximumHostNameLength) return kDomainLengthReason;
  // Values are lower-cased by now, so an upper-case letter is never met here.
  if (!isHostName(value)) return kDomainFormatReason;
  return std::nullopt;
}

std::optional<std::string_view> validateRuleValue(std::string_view value, std::string_view matchType) {
  if (matchType == "all") return value == "*" ? std::nullopt : std::optional(kAllValueReason);
  if (matchType == "domain" || matchType == "suffix") return validateDomainValue(value, matchType);
  if (matchType == "cidr") return validateCidrValue(value);
  return kMatchTypeReason;
}

std::vector<std::string_view> captureRuleLines(std::string_view text) { return splitAtNewlines(text); }

std::vector<std::string_view> splitCaptureRuleWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (isWhitespaceOrNewline(nextScalar(text, i))) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::string_view captureRuleFormatReasonKey() { return kFieldCountReason; }

CaptureRuleParseResult parseCaptureRules(std::string_view text) {
  CaptureRuleParseResult result;
  int number = 0;
  for (const auto rawLine : splitAtNewlines(text)) {
    ++number;
    const auto line = trimmedOfWhitespaceAndNewlines(rawLine);
    if (line.empty() || line.front() == '#') continue;
    const auto fields = splitOnBlanks(line);
    if (fields.size() != 4) {
      result.rules.clear();
      result.error = makeError(number, kFieldCountReason, CaptureRuleField::wholeLine);
      return result;
    }
    LocalProxyRule rule{lowercased(fields[0]), lowercased(fields[1]), lowercased(fields[2]), lowercased(fields[3])};
    std::optional<std::string_view> reason;
    CaptureRuleField field = CaptureRuleField::value;
    if (rule.transport != "any" && rule.transport != "tcp") {
      reason = kProtocolReason;
      field = CaptureRuleField::protocol;
    } else if (rule.match != "all" && rule.match != "domain" && rule.match != "suffix" && rule.match != "cidr") {
      reason = kMatchTypeReason;
      field = CaptureRuleField::matchType;
    } else if (rule.action != "full" && rule.action != "metadata" && rule.action != "none") {
      reason = kActionReason;
      field = CaptureRuleField::action;
    } else {
      reason = validateRuleValue(rule.value, rule.match);
    }
    if (reason) {
      result.rules.clear();
      result.error = makeError(number, *reason, field);
      return result;
    }
    result.rules.push_back(std::move(rule));
  }
  return result;
}

}  // namespace nimbra
