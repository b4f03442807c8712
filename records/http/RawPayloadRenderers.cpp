#include "records/http/RawPayloadRenderers.h"

#include "localization/Localization.h"
#include "platform/Base64.h"
#include "records/http/HTTPBodyContent.h"
#include "records/http/HTTPText.h"

namespace nimbra {
namespace {

constexpr std::size_t kRawBase64LineLength = 76;
constexpr std::size_t kRawHexBytesPerLine = 16;

}  // namespace

std::string renderPayloadAsText(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return localized("暂无正文数据");
  const auto text = asText(bytes);
  if (isValidUTF8(text)) return std::string(text);
  return localizedFormat("二进制数据（%@ bytes），请切换到 Hex 或 Base64 查看。", bytes.size());
}

std::string renderPayloadAsHex(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return localized("暂无数据");
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto shown = bytes.subspan(0, std::min(bytes.size(), kHexPreviewLimitBytes));
  std::string out;
  out.reserve(shown.size() * 3 + shown.size() / kRawHexBytesPerLine + 64);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i && i % kRawHexBytesPerLine == 0) out.push_back('\n');
    out.push_back(kDigits[shown[i] >> 4]);
    out.push_back(kDigits[shown[i] & 0xF]);
    out.push_back(' ');
  }
  if (bytes.size() > kHexPreviewLimitBytes)
    out += localizedFormat("\n\n……原始数据过长，Hex 仅显示前 %@ bytes。", kHexPreviewLimitBytes);
  return out;
}

std::string renderPayloadAsBase64(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return localized("暂无数据");
  const auto encoded = base64Encode(bytes.subspan(0, std::min(bytes.size(), kBase64PreviewLimitBytes)));
  std::string out;
  out.reserve(encoded.size() + encoded.size() / kRawBase64LineLength + 64);
  for (std::size_t i = 0; i < encoded.size(); i += kRawBase64LineLength) {
    if (i) out.push_back('\n');
    out += std::string_view(encoded).substr(i, kRawBase64LineLength);
  }
  if (bytes.size() > kBase64PreviewLimitBytes)
    out += localizedFormat("\n\n……原始数据过长，Base64 仅显示前 %@ bytes。", kBase64PreviewLimitBytes);
  return out;
}

std::string renderRawPayload(PayloadPresentation presentation, std::span<const std::uint8_t> bytes) {
  switch (presentation) {
    case PayloadPresentation::parsed:
    case PayloadPresentation::text: {
      const auto text = renderPayloadAsText(bytes);
      const auto prefix = scalarPrefix(text, kDisplayTextCharacterLimit);
      if (prefix.size() == text.size()) return text;
      return std::string(prefix) +
             localizedFormat("\n\n……原始文本过长，页面仅显示前 %@ 个字符。", kDisplayTextCharacterLimit);
    }
    case PayloadPresentation::hex: return renderPayloadAsHex(bytes);
    case PayloadPresentation::base64: return renderPayloadAsBase64(bytes);
  }
  return {};
}

}  // namespace nimbra
