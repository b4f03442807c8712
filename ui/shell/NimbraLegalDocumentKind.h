#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <QString>

#include "ui/kit/NimbraLegalDocument.h"

namespace nimbra {

// Every legal document, in the order the window lists them: the privacy policy first.
inline constexpr std::array<NimbraLegalDocument, 2> kAllNimbraLegalDocuments = {NimbraLegalDocument::privacyPolicy,
                                                                                NimbraLegalDocument::termsOfService};

// The name a document is stored and identified by: "privacyPolicy" or "termsOfService".
std::string_view nimbraLegalDocumentRawValue(NimbraLegalDocument document);
// The document of exactly one of the two names (case-sensitive); none for any other text.
std::optional<NimbraLegalDocument> nimbraLegalDocumentFromRawValue(std::string_view rawValue);
// The document's title in the current interface language.
QString nimbraLegalDocumentTitle(NimbraLegalDocument document);
// The symbol of the document's tab and settings row.
std::string_view nimbraLegalDocumentSymbol(NimbraLegalDocument document);

}  // namespace nimbra
