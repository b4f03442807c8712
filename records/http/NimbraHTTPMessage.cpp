#include "records/http/NimbraHTTPMessage.h"

#include "localization/Localization.h"
#include "records/http/HTTPBodyContent.h"
#include "records/http/HTTPBodyDecoding.h"
#include "records/http/HTTPStreamParser.h"
#include "records/http/HTTPText.h"
#include "records/http/PropertyListText.h"

namespace nimbra {
namespace {

constexpr std::size_t kHeaderNameColumnMinimum = 8;
constexpr std::size_t kHeaderNameColumnMaximum = 24;

std::optional<std::size_t> hexLimit(bool limited) {
  return limited ? std::optional<std::size_t>(kHexPreviewLimitBytes) : std::nullopt;
}
std::optional<std::size_t> base64Limit(bool limited) {
  return limited ? std::optional<std::size_t>(kBase64PreviewLimitBytes) : std::nullopt;
}

std::string paddedToColumn(std::string_view name, std::size_t width) {
  std::string out(scalarPrefix(name, width));
  out.append(width - scalarCount(out), ' ');
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> removingPercentEncoding(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  if (!isValidUTF8(out)) return std::nullopt;
  return out;
}

std::string decodedFormText(std::string_view text) {
  std::string plus(text);
  for (auto& c : plus)
    if (c == '+') c = ' ';
  auto decoded = removingPercentEncoding(plus);
  return decoded ? std::move(*decoded) : plus;
}

// The first piece of a "Content-Type" value before ";", trimmed and lowercased.
std::string mediaTypeOf(const std::optional<std::string>& contentType) {
  if (!contentType) return {};
  std::string_view value = *contentType;
  while (!value.empty() && value.front() == ';') value.remove_prefix(1);
  value = value.substr(0, value.find(';'));
  return unicodeLowercased(trimmedOfWhitespaceAndNewlines(value));
}

}  // namespace

std::string_view to_string(NimbraHTTPMessage::Kind kind) {
  return kind == NimbraHTTPMessage::Kind::request ? "request" : "response";
}

std::size_t NimbraHTTPMessage::headTextSize() const {
  std::size_t size = startLine.size();
  for (const auto& header : headers) size += 1 + header.name.size() + 2 + header.value.size();
  return size;
}

std::string NimbraHTTPMessage::headText() const {
  std::string out;
  out.reserve(headTextSize());
  out += startLine;
  for (const auto& header : headers) {
    out += '\n';
    out += header.name;
    out += ": ";
    out += header.value;
  }
  return out;
}

std::vector<std::uint8_t> NimbraHTTPMessage::headBytes() const {
  std::string text = startLine;
  for (const auto& header : headers) text += "\r\n" + header.name + ": " + header.value;
  text += "\r\n\r\n";
  // A head that cannot travel as ISO 8859-1 is dumped as its UTF-8 bytes.
  const auto latin1 = utf8ToLatin1(text);
  const std::string& bytes = latin1 ? *latin1 : text;
  return {bytes.begin(), bytes.end()};
}

std::optional<std::string> NimbraHTTPMessage::headerValue(std::string_view name) const {
  return firstHeaderValue(name, headers);
}

std::string NimbraHTTPMessage::headerPresentation(PayloadPresentation presentation, bool limited) const {
  switch (presentation) {
    case PayloadPresentation::parsed: {
      std::size_t width = kHeaderNameColumnMinimum;
      for (const auto& header : headers) width = std::max(width, scalarCount(header.name));
      width = std::min(width, kHeaderNameColumnMaximum);
      std::string out = localized(kind == Kind::response ? "状态行" : "请求行");
      out += '\n' + startLine + "\n\n" + localizedFormat("标头（%@ 项）", headers.size());
      if (headers.empty()) out += '\n' + localized("无标头字段");
      for (const auto& header : headers) out += '\n' + paddedToColumn(header.name, width) + "  " + header.value;
      return out;
    }
    case PayloadPresentation::text: return headText();
    case PayloadPresentation::hex: return hexPreview(headBytes(), localized("标头"), hexLimit(limited));
    case PayloadPresentation::base64: return base64Preview(headBytes(), localized("标头"), base64Limit(limited));
  }
  return {};
}

std::string NimbraHTTPMessage::bodyPresentation(PayloadPresentation presentation, bool limited) const {
  if (body.empty()) return localized(kind == Kind::response ? "无响应体" : "无请求体");
  auto decoded = decodeContentEncoding(body, headerValue("Content-Encoding"));
  if (!decoded)
    return localizedFormat("正文自动解码失败：%@\n\n可在“原始”页使用 Hex 或 Base64 查看完整 HTTP 流。",
                           decoded.error().description());
  const auto& bytes = decoded.value().bytes;
  std::string out;
  if (!decoded.value().codings.empty())
    out = localizedFormat("已自动解压（%@ → %@ bytes）\n\n", body.size(), bytes.size());
  switch (presentation) {
    case PayloadPresentation::parsed: out += parsedBodyText(bytes, limited); break;
    case PayloadPresentation::text: {
      const auto text = asText(bytes);
      if (!isValidUTF8(text) || containsControlCharacters(text))
        return out + localized("正文不是有效 UTF-8 文本，请切换到 Hex 或 Base64。");
      out += limited ? limitTextForDisplay(text) : std::string(text);
      break;
    }
    case PayloadPresentation::hex: out += hexPreview(bytes, localized("正文"), hexLimit(limited)); break;
    case PayloadPresentation::base64: out += base64Preview(bytes, localized("正文"), base64Limit(limited)); break;
  }
  if (isPartial()) out += "\n\n" + localized("内容可能不完整：抓包片段已截断或报文尚未接收完毕。");
  return out;
}

std::string formFieldLine(std::string_view piece) {
  const auto equals = piece.find('=');
  const auto name = decodedFormText(piece.substr(0, equals));
  const auto value = equals == std::string_view::npos ? std::string() : decodedFormText(piece.substr(equals + 1));
  return value.empty() ? name : name + " = " + value;
}

std::string NimbraHTTPMessage::parsedBodyText(std::span<const std::uint8_t> bytes, bool limited) const {
  const auto contentTypeHeader = headerValue("Content-Type");
  const std::string contentType = contentTypeHeader ? unicodeLowercased(*contentTypeHeader) : std::string();
  const auto text = asText(bytes);
  const bool utf8 = isValidUTF8(text);
  if (contentType.find("application/x-www-form-urlencoded") != std::string::npos && utf8) {
    std::string lines;
    std::size_t count = 0, position = 0;
    while (true) {
      const auto end = std::min(text.find('&', position), text.size());
      if (count) lines += '\n';
      lines += formFieldLine(text.substr(position, end - position));
      ++count;
      if (end == text.size()) break;
      position = end + 1;
    }
    return localizedFormat("表单参数（%@ 项）\n\n", count) + (limited ? limitTextForDisplay(lines) : lines);
  }
  if (bytes.size() <= kJSONAttemptLimitBytes) {
    if (auto json = jsonBodyText(bytes, contentType)) return limited ? limitTextForDisplay(*json) : *json;
  }
  if (contentType.find("plist") != std::string::npos || text.starts_with("bplist00")) {
    if (auto list = propertyListText(bytes, limited)) return *list;
  }
  if (utf8 && !containsControlCharacters(text)) return limited ? limitTextForDisplay(text) : std::string(text);
  return binaryBodySummary(bytes, contentType);
}

std::optional<NimbraHTTPImagePreview> NimbraHTTPMessage::imagePreview() const {
  if (body.empty()) return std::nullopt;
  auto decoded = decodeContentEncoding(body, headerValue("Content-Encoding"));
  if (!decoded) return std::nullopt;
  const std::string mediaType = mediaTypeOf(headerValue("Content-Type"));
  auto& bytes = decoded.value().bytes;
  if (auto format = sniffImageFormat(bytes, mediaType))
    return NimbraHTTPImagePreview{std::move(bytes), std::move(*format), mediaType,
                                  std::move(decoded.value().codings), false};
  const auto text = asText(bytes);
  if (!isValidUTF8(text)) return std::nullopt;
  auto data = base64BodyData(text);
  if (!data) return std::nullopt;
  if (auto format = sniffImageFormat(*data, mediaType))
    return NimbraHTTPImagePreview{std::move(*data), std::move(*format), mediaType, std::move(decoded.value().codings),
                                  true};
  return std::nullopt;
}

}  // namespace nimbra
