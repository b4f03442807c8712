#include "ui/certificates/ScopeEntryValidation.h"

#include <arpa/inet.h>

#include <cstdint>
#include <limits>

#include <QUrl>

#include "app/QtLocalized.h"

namespace nimbra {
namespace {

using State = ScopeEntryValidationState;

constexpr int kMaximumHostBytes = 253;
constexpr int kMaximumLabelBytes = 63;
// A host taken from a URL is judged again; it never needs more than a couple of rounds, and the
// limit keeps a crafted text from recursing further.
constexpr int kMaximumRecognitionDepth = 3;

ScopeEntryValidation invalid(QString message) { return {std::nullopt, std::move(message), State::invalid}; }
ScopeEntryValidation valid(QString value, QString message) { return {std::move(value), std::move(message), State::valid}; }

// The bytes the C parsers read; none for texts they would misread (a NUL ends a C string early).
std::optional<std::string> parserInput(const QString& text) {
  std::string bytes = text.toStdString();
  if (bytes.find('\0') != std::string::npos) return std::nullopt;
  return bytes;
}

bool isASCIIDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// A decimal integer of ASCII digits only that fits 64 bits.
std::optional<std::int64_t> decimalInteger(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  std::int64_t value = 0;
  for (const QChar c : text) {
    if (!isASCIIDigit(c)) return std::nullopt;
    const int digit = c.unicode() - u'0';
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool containsNonHostnameScalar(const QString& label) {
  for (const QChar c : label) {
    const bool allowed = (c >= u'a' && c <= u'z') || isASCIIDigit(c) || c == u'-';
    if (!allowed) return true;
  }
  return false;
}

bool containsWhitespace(const QString& text) {
  for (const QChar c : text) {
    if (c.isSpace()) return true;
  }
  return false;
}

QString canonicalText(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

bool isSchemeCharacter(QChar c, bool first) {
  const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  if (first) return letter;
  return letter || isASCIIDigit(c) || c == u'+' || c == u'-' || c == u'.';
}

// The host of a URL spelled as the user typed it, cut from the place where the URL parser
// takes its host: the authority after the scheme's "//" (ended by "/", "?" or "#"), without the
// user information up to the first "@" and without a port after the last ":" that is not inside
// square brackets. The parser's own host is not used: it rewrites what it reads ("010.0.0.1" in
// octal becomes 8.0.0.1, "2130706433" becomes 127.0.0.1, "10.1" becomes 10.0.0.1, percent
// escapes and punycode are decoded), and an entry must name the host that was typed.
QString typedURLHost(const QString& url) {
  qsizetype hierarchyStart = 0;
  if (const qsizetype colon = url.indexOf(u':'); colon > 0) {
    bool scheme = true;
    for (qsizetype i = 0; i < colon && scheme; ++i) scheme = isSchemeCharacter(url[i], i == 0);
    if (scheme) hierarchyStart = colon + 1;
  }
  const qsizetype question = url.indexOf(u'?', hierarchyStart);
  const qsizetype hash = url.indexOf(u'#', question == -1 ? hierarchyStart : question + 1);
  const qsizetype hierarchyEnd = question != -1 ? question : (hash != -1 ? hash : url.size());
  if (!url.mid(hierarchyStart, hierarchyEnd - hierarchyStart).startsWith(u"//")) return {};
  const qsizetype authorityStart = hierarchyStart + 2;
  qsizetype authorityEnd = url.indexOf(u'/', authorityStart);
  if (authorityEnd == -1 || authorityEnd > hierarchyEnd) authorityEnd = hierarchyEnd;
  const QString authority = url.mid(authorityStart, authorityEnd - authorityStart);

  const qsizetype at = authority.indexOf(u'@');
  const qsizetype hostStart = at == -1 ? 0 : at + 1;
  qsizetype portColon = authority.lastIndexOf(u':');
  if (portColon < hostStart) portColon = -1;
  if (portColon != -1 && hostStart < authority.size() && authority[hostStart] == u'[') {
    const qsizetype closing = authority.indexOf(u']', hostStart);
    if (closing == -1 || closing > portColon) portColon = -1;
  }
  return authority.mid(hostStart, (portColon == -1 ? authority.size() : portColon) - hostStart);
}

}  // namespace

std::optional<QString> canonicalIPv4Address(const QString& text) {
  const auto bytes = parserInput(text);
  in_addr address{};
  if (!bytes || ::inet_pton(AF_INET, bytes->c_str(), &address) != 1) return std::nullopt;
  char out[INET_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET, &address, out, sizeof out)) return std::nullopt;
  return QString::fromLatin1(out);
}

std::optional<QString> canonicalIPv6Address(const QString& text) {
  const auto bytes = parserInput(text);
  in6_addr address{};
  if (!bytes || ::inet_pton(AF_INET6, bytes->c_str(), &address) != 1) return std::nullopt;
  char out[INET6_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET6, &address, out, sizeof out)) return std::nullopt;
  return QString::fromLatin1(out).toLower();
}

ScopeEntryValidator::ScopeEntryValidator(ScopeMode mode, QStringList currentScopeList)
    : mode_(mode), list_(std::move(currentScopeList)) {}

ScopeEntryValidation ScopeEntryValidator::validateScopeEntry(const QString& text) const { return validate(text, 0); }

ScopeEntryValidation ScopeEntryValidator::recognizeScopeHost(const QString& host, std::string_view sourceWordKey) const {
  return recognize(host, sourceWordKey, 0);
}

ScopeEntryValidation ScopeEntryValidator::validate(const QString& text, int depth) const {
  const QString trimmedText = text.trimmed();
  if (trimmedText.isEmpty()) {
    return {std::nullopt, qt::localized("请输入域名、IP 或 CIDR 网段，例如 api.example.com 或 192.168.1.1"), State::prompt};
  }

  if (trimmedText.contains(u"://")) {
    const QUrl url(trimmedText, QUrl::StrictMode);
    const QString host = typedURLHost(trimmedText);
    if (!url.isValid() || url.host().isEmpty() || host.isEmpty()) {
      return invalid(qt::localized("网址格式不正确，无法识别域名或 IP"));
    }
    return recognize(host, localizationKey("网址"), depth + 1);
  }

  if (trimmedText.contains(u'/')) {
    const QString beforeSlash = trimmedText.section(u'/', 0, 0);
    if (canonicalIPv4Address(beforeSlash) || canonicalIPv6Address(beforeSlash)) return validateScopeCIDR(trimmedText);
    const QString asURL = QStringLiteral("https://") + trimmedText;
    const QUrl url(asURL, QUrl::StrictMode);
    const QString host = typedURLHost(asURL);
    if (url.isValid() && !url.host().isEmpty() && !host.isEmpty()) return recognize(host, localizationKey("地址"), depth + 1);
    return invalid(qt::localized("请输入有效域名、IP 或 CIDR 网段"));
  }

  if (const auto address = canonicalIPv4Address(trimmedText)) {
    return validateScopeAddress(*address, 32, QStringLiteral("IPv4"));
  }
  if (const auto address = canonicalIPv6Address(trimmedText)) {
    return validateScopeAddress(*address, 128, QStringLiteral("IPv6"));
  }

  if (trimmedText.startsWith(u'[') && trimmedText.endsWith(u']')) {
    const QString inner = trimmedText.mid(1, trimmedText.size() - 2);
    if (const auto address = canonicalIPv6Address(inner)) {
      return validateScopeAddress(*address, 128, QStringLiteral("IPv6"));
    }
    return invalid(qt::localized("方括号内的 IPv6 地址格式不正确"));
  }

  const bool digitsAndDotsOnly =
      std::all_of(trimmedText.begin(), trimmedText.end(), [](QChar c) { return isASCIIDigit(c) || c == u'.'; });
  if (trimmedText.contains(u'.') && digitsAndDotsOnly) return diagnoseIPv4Entry(trimmedText);

  const auto colons = trimmedText.count(u':');
  if (colons >= 2) return invalid(qt::localized("IPv6 地址格式不正确，请检查十六进制段和冒号"));
  if (colons == 1) {
    const QString asURL = QStringLiteral("https://") + trimmedText;
    const QUrl url(asURL, QUrl::StrictMode);
    const QString host = typedURLHost(asURL);
    if (url.isValid() && url.port() >= 0 && !url.host().isEmpty() && !host.isEmpty()) {
      return recognize(host, localizationKey("主机地址"), depth + 1);
    }
    return invalid(qt::localized("域名中不能包含端口，请移除冒号及端口号"));
  }

  if (containsWhitespace(trimmedText)) return invalid(qt::localized("域名中不能包含空格"));
  return validateDomain(trimmedText);
}

ScopeEntryValidation ScopeEntryValidator::validateDomain(const QString& trimmedText) const {
  QString lowered = trimmedText.toLower();
  if (lowered.endsWith(u'.')) lowered.chop(1);

  const bool wildcard = lowered.startsWith(u"*.");
  if (lowered.contains(u'*') && !wildcard) return invalid(qt::localized("通配符只能写在开头，例如 *.example.com"));
  const QString host = wildcard ? lowered.mid(2) : lowered;

  if (host.isEmpty() || host.toUtf8().size() > kMaximumHostBytes) {
    return invalid(qt::localized("域名不能为空且不能超过 253 个字符"));
  }
  const QStringList labels = host.split(u'.', Qt::KeepEmptyParts);
  if (labels.size() < 2) return invalid(qt::localized("请输入完整域名，例如 api.example.com"));
  for (const QString& label : labels) {
    if (label.isEmpty() || label.toUtf8().size() > kMaximumLabelBytes) {
      return invalid(qt::localized("域名的每一段必须为 1 至 63 个字符"));
    }
    if (label.startsWith(u'-') || label.endsWith(u'-')) {
      return invalid(qt::localized("域名的每一段不能以连字符开头或结尾"));
    }
    if (containsNonHostnameScalar(label)) return invalid(qt::localized("域名只能包含英文字母、数字、点和连字符"));
  }
  const QString& last = labels.back();
  if (std::all_of(last.begin(), last.end(), isASCIIDigit)) {
    return invalid(qt::localized("域名最后一段不能全部为数字"));
  }

  const QString value = wildcard ? QStringLiteral("*.") + host : host;
  if (scopeListContainsEntry(value)) {
    return invalid(qt::localizedFormat("该%@规则已经存在", scopeModeTitle(mode_)));
  }
  return valid(value, wildcard ? qt::localized("通配域名格式正确，将匹配主域名及其子域名")
                               : qt::localized("域名格式正确，可以添加"));
}

ScopeEntryValidation ScopeEntryValidator::recognize(const QString& host, std::string_view sourceWordKey,
                                                    int depth) const {
  if (depth > kMaximumRecognitionDepth) return invalid(qt::localized("网址格式不正确，无法识别域名或 IP"));
  QString inner = host;
  if (inner.startsWith(u'[') && inner.endsWith(u']') && inner.size() >= 2) inner = inner.mid(1, inner.size() - 2);
  auto result = validate(inner, depth);
  if (!result.value) return result;
  return valid(*result.value, qt::localizedFormat("已从%@识别为 %@", qt::localized(sourceWordKey), *result.value));
}

ScopeEntryValidation ScopeEntryValidator::validateScopeCIDR(const QString& text) const {
  const QStringList pieces = text.split(u'/', Qt::KeepEmptyParts);
  if (pieces.size() != 2) return invalid(qt::localized("网段必须使用 CIDR 格式，例如 192.168.1.0/24"));
  const QString address = pieces[0].trimmed();
  const auto prefix = decimalInteger(pieces[1].trimmed());
  if (!prefix) return invalid(qt::localized("CIDR 前缀必须是数字"));

  QString family;
  std::int64_t maximum = 0;
  if (canonicalIPv4Address(address)) {
    family = QStringLiteral("IPv4");
    maximum = 32;
  } else if (canonicalIPv6Address(address)) {
    family = QStringLiteral("IPv6");
    maximum = 128;
  } else {
    return invalid(qt::localized("CIDR 中的 IP 地址格式不正确"));
  }
  if (*prefix > maximum) return invalid(qt::localizedFormat("%@ 的 CIDR 前缀必须在 0 至 %@ 之间", family, maximum));

  const QString value = address.toLower() + u'/' + QString::number(*prefix);
  if (scopeListContainsEntry(value)) {
    return invalid(qt::localizedFormat("该%@规则已经存在", scopeModeTitle(mode_)));
  }
  return valid(value, qt::localizedFormat("%@ 网段格式正确，可以添加", family));
}

ScopeEntryValidation ScopeEntryValidator::validateScopeAddress(const QString& address, int prefixLength,
                                                               const QString& family) const {
  const QString value = address.toLower() + u'/' + QString::number(prefixLength);
  if (scopeListContainsEntry(value)) {
    return invalid(qt::localizedFormat("该%@ IP 规则已经存在", scopeModeTitle(mode_)));
  }
  return valid(value, qt::localizedFormat("%@ 地址格式正确，将按单个 IP 进行匹配", family));
}

ScopeEntryValidation ScopeEntryValidator::diagnoseIPv4Entry(const QString& text) {
  const QStringList pieces = text.split(u'.', Qt::KeepEmptyParts);
  if (pieces.size() != 4) {
    return invalid(qt::localizedFormat("IPv4 地址必须包含 4 段数字，当前为 %@ 段", pieces.size()));
  }
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    if (pieces[i].isEmpty()) return invalid(qt::localizedFormat("IPv4 地址不完整，第 %@ 段不能为空", i + 1));
  }
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    const auto value = decimalInteger(pieces[i]);
    if (!value) return invalid(qt::localizedFormat("IPv4 地址第 %@ 段必须是数字", i + 1));
    if (*value > 255) return invalid(qt::localizedFormat("IPv4 地址第 %@ 段必须在 0 至 255 之间", i + 1));
    if (pieces[i].size() > 1 && pieces[i].front() == u'0') {
      return invalid(qt::localizedFormat("IPv4 地址第 %@ 段不能包含前导零", i + 1));
    }
  }
  return invalid(qt::localized("IPv4 地址格式不正确，请检查输入"));
}

bool ScopeEntryValidator::scopeListContainsEntry(const QString& value) const {
  const QString wanted = canonicalText(value.toLower());
  return std::any_of(list_.begin(), list_.end(),
                     [&](const QString& entry) { return canonicalText(entry.trimmed().toLower()) == wanted; });
}

QString scopeEntryKind(const QString& entry) {
  const QStringList pieces = entry.split(u'/', Qt::KeepEmptyParts);
  if (pieces.size() == 2 && !pieces[1].isEmpty()) {
    QString digits = pieces[1];
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
      negative = digits.front() == u'-';
      digits.remove(0, 1);
    }
    if (const auto magnitude = decimalInteger(digits)) {
      const std::int64_t prefix = negative ? -*magnitude : *magnitude;
      if (canonicalIPv4Address(pieces[0]) && prefix == 32) return QStringLiteral("IP");
      if (canonicalIPv6Address(pieces[0]) && prefix == 128) return QStringLiteral("IP");
      return qt::localized("网段");
    }
  }
  return qt::localized("域名");
}

}  // namespace nimbra
