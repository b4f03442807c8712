#include "ui/sessions/payload/core/DetailPayload.h"

#include "records/http/RawPayloadRenderers.h"

namespace nimbra {

DetailPayloadContent DetailPayloadContent::headers(std::shared_ptr<const NimbraHTTPMessage> message,
                                                   std::string emptyText) {
  return DetailPayloadContent{Kind::headers, std::move(message), {}, std::move(emptyText)};
}

DetailPayloadContent DetailPayloadContent::body(std::shared_ptr<const NimbraHTTPMessage> message,
                                                std::string emptyText) {
  return DetailPayloadContent{Kind::body, std::move(message), {}, std::move(emptyText)};
}

DetailPayloadContent DetailPayloadContent::raw(SharedBytes bytes, std::string emptyText) {
  return DetailPayloadContent{Kind::raw, nullptr, std::move(bytes), std::move(emptyText)};
}

std::string DetailPayloadContent::presentationText(PayloadPresentation presentation, bool limited) const {
  switch (kind) {
    case Kind::headers:
      return message ? message->headerPresentation(presentation, limited) : emptyText;
    case Kind::body:
      return message ? message->bodyPresentation(presentation, limited) : emptyText;
    case Kind::raw:
      return rawBytes.empty() ? emptyText : renderRawPayload(presentation, rawBytes.span());
  }
  return emptyText;
}

}  // namespace nimbra
