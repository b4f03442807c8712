#include "records/PayloadPresentation.h"

#include "localization/Localization.h"

namespace nimbra {

std::string_view to_string(PayloadPresentation presentation) {
  switch (presentation) {
    case PayloadPresentation::parsed: return localizationKey("解析");
    case PayloadPresentation::text: return localizationKey("文本");
    case PayloadPresentation::hex: return localizationKey("Hex");
    case PayloadPresentation::base64: return localizationKey("Base64");
  }
  return localizationKey("解析");
}

std::optional<PayloadPresentation> payloadPresentationFromString(std::string_view rawValue) {
  for (const auto presentation : kAllPayloadPresentations) {
    if (to_string(presentation) == rawValue) return presentation;
  }
  return std::nullopt;
}

}  // namespace nimbra
