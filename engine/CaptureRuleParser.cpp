#include "engine/CaptureRuleParser.h"

#include <algorithm>
#include <cstdint>

#include "localization/Localization.h"
#include "engine/IPAddressText.h"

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

constexpr std::size_t kMaximumDomainBytes = 253;
constexpr std::size_t kMaximumLabelBytes = 63;

// Decodes the code point at `text[i]`; malformed bytes decode as themselves with length 1 (they
// are never white space or a line end, and no rule accepts them).
char32_t decodeAt(std::string_view text, std::size_t i, std::size_t& length) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = b(i);
  const std::size_t left = text.size() - i;
  auto cont = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
  if (lead >= 0xC2 && lead <= 0xDF && left >= 2 && cont(i + 1)) {
    length = 2;
    return (char32_t(lead & 0x1F) << 6) | (b(i + 1) & 0x3F);
  }
  if (lead >= 0xE0 && lead <= 0xEF && left >= 3 && cont(i + 1) && cont(i + 2)) {
    length = 3;
    return (char32_t(lead & 0x0F) << 12) | (char32_t(b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
  }
  if (lead >= 0xF0 && lead <= 0xF4 && left >= 4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    length = 4;
    return (char32_t(lead & 0x07) << 18) | (char32_t(b(i + 1) & 0x3F) << 12) | (char32_t(b(i + 2) & 0x3F) << 6) |
           (b(i + 3) & 0x3F);
  }
  length = 1;
  return lead;
}

bool isLineEnd(char32_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespaceOrLineEnd(char32_t c) {
  return c == 0x09 || c == 0x20 || isLineEnd(c) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// Lines as an editor numbers them: every line end of the newline set ends one line, and a
// carriage return followed by a line feed is one line end.
std::vector<std::string_view> ruleLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = 1;
    const char32_t c = decodeAt(text, i, length);
    if (isLineEnd(c)) {
      lines.push_back(text.substr(start, i - start));
      i += length;
      if (c == 0x0D && i < text.size() && text[i] == '\n') ++i;
      start = i;
    } else {
      i += length;
    }
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string_view trimmedLine(std::string_view line) {
  std::size_t begin = line.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t length = 1;
    const char32_t c = decodeAt(line, i, length);
    if (!isWhitespaceOrLineEnd(c)) {
      begin = std::min(begin, i);
      end = i + length;
    }
    i += length;
  }
  return begin < end ? line.substr(begin, end - begin) : std::string_view();
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// Lower-cases ASCII letters and the Kelvin sign (whose lower case is "k"). Other non-ASCII
// letters stay as they are: every field test rejects non-ASCII text in either case.
std::string lowercased(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (field.substr(i, 3) == "\xE2\x84\xAA") {
      out.push_back('k');
      i += 2;
    } else {
      out.push_back(c);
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

CaptureRuleError makeError(int line, std::string_view key) {
  return CaptureRuleError{line, std::string(key), localized(key)};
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
  if (value.empty() || value.size() > kMaximumDomainBytes) return kDomainLengthReason;
  for (const auto label : splitKeepingEmpty(value, '.')) {
    if (label.empty() || label.size() > kMaximumLabelBytes || label.front() == '-' || label.back() == '-' ||
        containsNonHostnameScalar(label)) {
      return kDomainFormatReason;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> validateRuleValue(std::string_view value, std::string_view matchType) {
  if (matchType == "all") return value == "*" ? std::nullopt : std::optional(kAllValueReason);
  if (matchType == "domain" || matchType == "suffix") return validateDomainValue(value, matchType);
  if (matchType == "cidr") return validateCidrValue(value);
  return kMatchTypeReason;
}

std::vector<std::string_view> captureRuleLines(std::string_view text) { return ruleLines(text); }

std::vector<std::string_view> splitCaptureRuleWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    const char32_t c = decodeAt(text, i, length);
    if (isWhitespaceOrLineEnd(c)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += length;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::string_view captureRuleFormatReasonKey() { return kFieldCountReason; }

CaptureRuleParseResult parseCaptureRules(std::string_view text) {
  CaptureRuleParseResult result;
  int number = 0;
  for (const auto rawLine : ruleLines(text)) {
    ++number;
    const auto line = trimmedLine(rawLine);
    if (line.empty() || line.front() == '#') continue;
    const auto fields = fieldsOf(line);
    if (fields.size() != 4) {
      result.rules.clear();
      result.error = makeError(number, kFieldCountReason);
      return result;
    }
    LocalProxyRule rule{lowercased(fields[0]), lowercased(fields[1]), lowercased(fields[2]), lowercased(fields[3])};
    std::optional<std::string_view> reason;
    if (rule.transport != "any" && rule.transport != "tcp") {
      reason = kProtocolReason;
    } else if (rule.match != "all" && rule.match != "domain" && rule.match != "suffix" && rule.match != "cidr") {
      reason = kMatchTypeReason;
    } else if (rule.action != "full" && rule.action != "metadata" && rule.action != "none") {
      reason = kActionReason;
    } else {
      reason = validateRuleValue(rule.value, rule.match);
    }
    if (reason) {
      result.rules.clear();
      result.error = makeError(number, *reason);
      return result;
    }
    result.rules.push_back(std::move(rule));
  }
  return result;
}

}  // namespace nimbra
