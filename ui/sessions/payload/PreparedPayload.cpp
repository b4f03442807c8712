#include "ui/sessions/payload/PreparedPayload.h"

#include <QByteArray>

#include "ui/sessions/payload/DisplaySafeText.h"
#include "ui/sessions/payload/PayloadRenderer.h"

namespace nimbra {

PreparedText PreparedText::from(const PayloadStyledText& styled) {
  PreparedText prepared;
  prepared.text.reserve(static_cast<qsizetype>(styled.text.size()));
  prepared.runs.reserve(styled.runs.size());
  // Each run is converted on its own, so run borders stay exact even around bytes that are not
  // valid UTF-8 (each becomes a replacement character inside its own run); a run that begins
  // with a byte order mark keeps it.
  for (const auto& run : styled.runs) {
    const QString piece = capturedText(std::string_view(styled.text).substr(run.begin, run.length));
    prepared.runs.push_back({static_cast<int>(prepared.text.size()), static_cast<int>(piece.size()), run.style});
    prepared.text += piece;
  }
  return prepared;
}

PreparedPayload preparePayload(const DetailPayloadContent& content, PayloadPresentation presentation,
                               const PayloadSearchQuery& query, const std::optional<DecodedPayloadImage>& knownImage) {
  PreparedPayload prepared;
  prepared.presentation = presentation;
  prepared.result = renderPayload(content, presentation);
  const PayloadRenderResult& result = prepared.result;
  prepared.searchMatchCount = countSearchMatches(result.text, query);

  if (result.imagePreview) {
    prepared.image = knownImage ? *knownImage
                                : decodePayloadImage(QByteArray::fromRawData(
                                      reinterpret_cast<const char*>(result.imagePreview->data.data()),
                                      static_cast<qsizetype>(result.imagePreview->data.size())));
  }

  const PayloadTextStyle primary{PayloadTextRole::primaryText, PayloadTextWeight::regular};
  if (const auto* tokens = result.syntax.jsonTokens()) {
    prepared.styledText = PreparedText::from(jsonStyledText(*tokens, query));
  } else if (const auto* markup = result.syntax.markupTokens()) {
    prepared.styledText = PreparedText::from(markupStyledText(*markup, query));
  } else {
    prepared.styledText = PreparedText::from(highlightedText(result.text, primary, query));
  }
  if (const auto* block = result.syntax.base64Preview()) {
    const PayloadTextStyle secondary{PayloadTextRole::secondaryText, PayloadTextWeight::regular};
    prepared.base64Block = PreparedBase64Block{
        PreparedText::from(highlightedText(block->leadingText, primary, query)),
        PreparedText::from(highlightedText(block->encodedText, primary, query)),
        PreparedText::from(highlightedText(block->trailingText, secondary, query)), block->decodedByteCount};
  }
  return prepared;
}

}  // namespace nimbra
