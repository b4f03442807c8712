#include "ui/sessions/payload/core/PayloadRenderer.h"

#include "ui/sessions/payload/core/Base64Detection.h"
#include "ui/sessions/payload/core/JSONTokenizer.h"
#include "ui/sessions/payload/core/MarkupTokenizer.h"

namespace nimbra {

PayloadRenderResult renderPayload(const DetailPayloadContent& content, PayloadPresentation presentation) {
  PayloadRenderResult result;
  if (presentation != PayloadPresentation::parsed) {
    result.text = content.presentationText(presentation, true);
    return result;
  }
  const bool isBody = content.kind == DetailPayloadContent::Kind::body;
  if (isBody && content.message) {
    if (auto image = content.message->imagePreview()) {
      result.imagePreview = std::move(image);
      return result;
    }
  }
  result.text = content.presentationText(PayloadPresentation::parsed, true);
  if (!isBody) return result;
  if (auto tokens = tokenizeJSON(result.text)) {
    result.syntax.value = std::move(*tokens);
  } else if (auto markup = tokenizeMarkup(result.text)) {
    result.syntax.value = std::move(*markup);
  } else if (auto block = detectBase64Preview(result.text)) {
    result.syntax.value = std::move(*block);
  }
  return result;
}

}  // namespace nimbra
