#include "ui/shell/NimbraLegalDocumentKind.h"

#include "app/QtLocalized.h"

namespace nimbra {

std::string_view nimbraLegalDocumentRawValue(NimbraLegalDocument document) {
  switch (document) {
    case NimbraLegalDocument::privacyPolicy: return "privacyPolicy";
    case NimbraLegalDocument::termsOfService: return "termsOfService";
  }
  return {};
}

std::optional<NimbraLegalDocument> nimbraLegalDocumentFromRawValue(std::string_view rawValue) {
  for (NimbraLegalDocument document : kAllNimbraLegalDocuments) {
    if (nimbraLegalDocumentRawValue(document) == rawValue) return document;
  }
  return std::nullopt;
}

QString nimbraLegalDocumentTitle(NimbraLegalDocument document) {
  switch (document) {
    case NimbraLegalDocument::privacyPolicy: return qt::localized("隐私政策");
    case NimbraLegalDocument::termsOfService: return qt::localized("服务条款");
  }
  return {};
}

std::string_view nimbraLegalDocumentSymbol(NimbraLegalDocument document) {
  switch (document) {
    case NimbraLegalDocument::privacyPolicy: return "hand.raised.fill";
    case NimbraLegalDocument::termsOfService: return "doc.text.fill";
  }
  return {};
}

}  // namespace nimbra
