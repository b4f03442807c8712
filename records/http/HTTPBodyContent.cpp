#include "records/http/HTTPBodyContent.h"

#include <cstdio>

#include "localization/Localization.h"
#include "platform/Base64.h"
#include "platform/Text.h"
#include "records/http/HTTPText.h"
#include "records/http/PrettyJSON.h"

namespace nimbra {
namespace {

constexpr std::size_t kSVGProbeBytes = 256;
constexpr std::size_t kBase64LineLength = 76;
constexpr std::size_t kHexBytesPerLine = 16;
constexpr std::size_t kHexColumnWidth = 47;

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return asText(bytes).starts_with(prefix);
}

bool hasFourCharactersAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view code) {
  return bytes.size() >= offset + 4 && asText(bytes).substr(offset, 4) == code;
}

std::string base64Lines(std::span<const std::uint8_t> bytes, std::string_view separator) {
  const std::string encoded = base64Encode(bytes);
  std::string out;
  out.reserve(encoded.size() + encoded.size() / kBase64LineLength * separator.size());
  for (std::size_t i = 0; i < encoded.size(); i += kBase64LineLength) {
    if (i) out += separator;
    out += std::string_view(encoded).substr(i, kBase64LineLength);
  }
  return out;
}

}  // namespace

std::optional<std::string> sniffImageFormat(std::span<const std::uint8_t> bytes, std::string_view mediaType) {
  using namespace std::string_view_literals;
  if (startsWith(bytes, "\x89PNG"sv)) return "PNG";
  if (startsWith(bytes, "\xFF\xD8\xFF"sv)) return "JPEG";
  if (startsWith(bytes, "GIF87a"sv) || startsWith(bytes, "GIF89a"sv)) return "GIF";
  if (bytes.size() >= 12 && startsWith(bytes, "RIFF"sv) && hasFourCharactersAt(bytes, 8, "WEBP")) return "WebP";
  if (startsWith(bytes, "II*\0"sv) || startsWith(bytes, "MM\0*"sv)) return "TIFF";
  if (startsWith(bytes, "BM"sv)) return "BMP";
  if (bytes.size() >= 12 && hasFourCharactersAt(bytes, 4, "ftyp")) {
    const auto brand = asText(bytes).substr(8, 4);
    for (const auto heic : {"heic", "heix", "hevc", "hevx", "mif1", "msf1"})
      if (brand == heic) return "HEIC";
    if (brand == "avif" || brand == "avis") return "AVIF";
  }
  const auto probe = asText(bytes.subspan(0, std::min(bytes.size(), kSVGProbeBytes)));
  if (isValidUTF8(probe)) {
    const auto text = unicodeLowercased(trimmedOfWhitespaceAndNewlines(probe));
    if (text.starts_with("<svg") || (text.starts_with("<?xml") && text.find("<svg") != std::string::npos))
      return "SVG";
  }
  if (mediaType.starts_with("image/")) {
    const auto subtype = mediaType.substr(6);
    if (subtype == "png") return "PNG";
    if (subtype == "jpeg" || subtype == "jpg") return "JPEG";
    if (subtype == "gif") return "GIF";
    if (subtype == "webp") return "WebP";
    if (subtype == "tiff") return "TIFF";
    if (subtype == "bmp" || subtype == "x-ms-bmp") return "BMP";
    if (subtype == "heic" || subtype == "heif") return "HEIC";
    if (subtype == "avif") return "AVIF";
    if (subtype == "svg+xml") return "SVG";
    return asciiUppercased(subtype);
  }
  return std::nullopt;
}

bool containsNonBase64Character(std::string_view text) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  for (const char c : text)
    if (kAlphabet.find(c) == std::string_view::npos) return true;
  return false;
}

std::optional<std::vector<std::uint8_t>> base64BodyData(std::string_view text) {
  if (!isValidUTF8(text)) return std::nullopt;
  std::string cleaned;
  cleaned.reserve(text.size());
  for (std::size_t position = 0; position < text.size();) {
    const std::size_t start = position;
    const char32_t scalar = nextScalar(text, position);
    if (isWhitespaceOrNewline(scalar)) continue;
    if (scalar == U'-') cleaned.push_back('+');
    else if (scalar == U'_') cleaned.push_back('/');
    else cleaned.append(text.substr(start, position - start));
  }
  if (scalarCount(cleaned) < 16 || containsNonBase64Character(cleaned)) return std::nullopt;
  const std::size_t remainder = cleaned.size() % 4;
  if (remainder == 1) return std::nullopt;
  if (remainder) cleaned.append(4 - remainder, '=');
  return base64Decode(cleaned);
}

bool startsWithJSONBracket(std::span<const std::uint8_t> bytes) {
  for (const auto byte : bytes) {
    if (byte == 0x09 || byte == 0x0A || byte == 0x0D || byte == 0x20) continue;
    return byte == '[' || byte == '{';
  }
  return false;
}

std::optional<std::string> prettyPrintedJSON(std::span<const std::uint8_t> bytes) {
  const auto text = asText(bytes);
  if (!isValidUTF8(text)) return std::nullopt;
  const auto parsed = parseJSONKeepingNumbers(text);
  if (!parsed || (parsed->rootType() != JSONDocument::Type::object && parsed->rootType() != JSONDocument::Type::array))
    return std::nullopt;
  return parsed->prettyText();
}

std::optional<std::vector<std::pair<std::size_t, std::size_t>>> jsonSequenceRanges(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  std::size_t position = 0;
  while (true) {
    while (position < text.size()) {
      std::size_t next = position;
      const char32_t scalar = nextScalar(text, next);
      if (!isWhitespaceOrNewline(scalar) && scalar != 0x1E) break;
      position = next;
    }
    if (position >= text.size()) {
      if (ranges.empty()) return std::nullopt;
      return ranges;
    }
    const char opener = text[position];
    if (opener != '{' && opener != '[') return std::nullopt;
    const std::size_t start = position;
    std::vector<char> closers{opener == '{' ? '}' : ']'};
    bool inString = false, escaped = false;
    ++position;
    while (position < text.size() && !closers.empty()) {
      const char c = text[position++];
      if (inString) {
        if (escaped) escaped = false;
        else if (c == '\\') escaped = true;
        else if (c == '"') inString = false;
      } else if (c == '"') {
        inString = true;
      } else if (c == '{') {
        closers.push_back('}');
      } else if (c == '[') {
        closers.push_back(']');
      } else if (c == '}' || c == ']') {
        if (closers.back() != c) return std::nullopt;
        closers.pop_back();
      }
    }
    if (!closers.empty()) return std::nullopt;
    ranges.emplace_back(start, position - start);
  }
}

std::optional<std::string> prettyPrintedJSONSequence(std::string_view text) {
  const auto ranges = jsonSequenceRanges(text);
  if (!ranges || ranges->size() < 2) return std::nullopt;
  std::string out;
  for (const auto& [offset, length] : *ranges) {
    const auto pretty = prettyPrintedJSON(asBytes(text.substr(offset, length)));
    if (!pretty) return std::nullopt;
    if (!out.empty()) out += "\n\n";
    out += *pretty;
  }
  return out;
}

bool isJSONPCallbackName(std::string_view text) {
  if (text.empty() || !isValidUTF8(text)) return false;
  bool first = true;
  for (std::size_t position = 0; position < text.size();) {
    const char32_t s = nextScalar(text, position);
    const bool allowed = isLetterOrMark(s) || s == U'_' || s == U'$' || (!first && (isNumber(s) || s == U'.'));
    if (!allowed) return false;
    first = false;
  }
  return true;
}

std::optional<JSONPCall> parseJSONP(std::string_view text) {
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  const auto name = trimmedOfWhitespaceAndNewlines(text.substr(0, open));
  if (!isJSONPCallbackName(name)) return std::nullopt;
  const auto tail = trimmedOfWhitespaceAndNewlines(text.substr(close + 1));
  if (!tail.empty() && tail != ";") return std::nullopt;
  const auto payload = trimmedOfWhitespaceAndNewlines(text.substr(open + 1, close - open - 1));
  if (payload.empty() || (payload.front() != '{' && payload.front() != '[')) return std::nullopt;
  return JSONPCall{std::string(name), std::string(payload)};
}

std::optional<std::string> jsonBodyText(std::span<const std::uint8_t> bytes, std::string_view contentType) {
  const auto raw = asText(bytes);
  if (!isValidUTF8(raw)) return std::nullopt;
  const auto text = trimmedOfWhitespaceAndNewlines(raw);
  if (contentType.find("json") != std::string_view::npos || startsWithJSONBracket(bytes)) {
    if (auto pretty = prettyPrintedJSON(asBytes(text))) return pretty;
    if (auto sequence = prettyPrintedJSONSequence(text)) return sequence;
  }
  const auto call = parseJSONP(text);
  if (!call) return std::nullopt;
  const auto pretty = prettyPrintedJSON(asBytes(call->payload));
  if (!pretty) return std::nullopt;
  return localizedFormat("JSONP 回调 · %@\n\n%@", call->callbackName, *pretty);
}

std::string binaryBodySummary(std::span<const std::uint8_t> bytes, std::string_view contentType) {
  std::string_view kind = localizationKey("未知二进制数据");
  if (startsWith(bytes, "bplist00")) kind = localizationKey("二进制 Property List");
  else if (startsWith(bytes, "\x1F\x8B")) kind = localizationKey("gzip 压缩数据");
  else if (startsWith(bytes, "\x89PNG")) kind = localizationKey("PNG 图片");
  else if (startsWith(bytes, "\xFF\xD8\xFF")) kind = localizationKey("JPEG 图片");
  else if (startsWith(bytes, "GIF8")) kind = localizationKey("GIF 图片");
  else if (startsWith(bytes, "%PDF")) kind = localizationKey("PDF 文档");
  else if (contentType.find("protobuf") != std::string_view::npos || contentType.find("x-proto") != std::string_view::npos)
    kind = localizationKey("Protocol Buffers 数据");
  return localizedFormat("%@（%@ bytes）\n\n可切换到 Hex 或 Base64 查看。", localized(kind), bytes.size());
}

std::string hexDumpLine(std::size_t offset, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::size_t start = std::min(offset, bytes.size());
  const auto line = bytes.subspan(start, std::min(kHexBytesPerLine, bytes.size() - start));
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "%08zX  ", offset);
  std::string out(prefix);
  out.reserve(out.size() + kHexColumnWidth + 2 + kHexBytesPerLine);
  const std::size_t columnStart = out.size();
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (i) out.push_back(' ');
    out.push_back(kDigits[line[i] >> 4]);
    out.push_back(kDigits[line[i] & 0xF]);
  }
  out.append(columnStart + kHexColumnWidth - out.size(), ' ');
  out += "  ";
  for (const auto byte : line) out.push_back(byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.');
  return out;
}

std::string hexPreview(std::span<const std::uint8_t> bytes, std::string_view label, std::optional<std::size_t> limit) {
  const auto shown = limit ? bytes.subspan(0, std::min(*limit, bytes.size())) : bytes;
  std::string out;
  out.reserve(shown.size() / kHexBytesPerLine * 80 + 80);
  for (std::size_t offset = 0; offset < shown.size(); offset += kHexBytesPerLine) {
    if (offset) out.push_back('\n');
    out += hexDumpLine(offset, shown);
  }
  if (limit && bytes.size() > *limit)
    out += localizedFormat("\n\n……%@过长，Hex 仅显示前 %@ bytes。", label, *limit);
  return out;
}

std::string base64Preview(std::span<const std::uint8_t> bytes, std::string_view label,
                          std::optional<std::size_t> limit) {
  const auto shown = limit ? bytes.subspan(0, std::min(*limit, bytes.size())) : bytes;
  std::string out = base64Lines(shown, "\r\n");
  if (limit && bytes.size() > *limit)
    out += localizedFormat("\n\n……%@过长，Base64 仅显示前 %@ bytes。", label, *limit);
  return out;
}

}  // namespace nimbra
