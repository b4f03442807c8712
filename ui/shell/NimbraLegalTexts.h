#pragma once

#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

#include "ui/kit/NimbraLegalDocument.h"

namespace nimbra {

// One numbered section of a legal document, in the current interface language. A list inside a
// section is written as paragraphs of their own (a lead-in ending in "：", then one paragraph per
// item beginning with "• " or a step number); nothing is numbered or formatted at run time.
struct NimbraLegalSection {
  QString title;  // its number included, "1. " to "11. "
  QStringList paragraphs;
};

// The keys a section is looked up with.
struct NimbraLegalSectionKeys {
  std::string_view title;
  std::vector<std::string_view> paragraphs;
};

// The one-sentence introduction under the document's title.
QString nimbraLegalDocumentIntroduction(NimbraLegalDocument document);
// The document's eleven sections, looked up afresh in the current interface language.
std::vector<NimbraLegalSection> nimbraLegalDocumentSections(NimbraLegalDocument document);

std::string_view nimbraLegalDocumentIntroductionKey(NimbraLegalDocument document);
const std::vector<NimbraLegalSectionKeys>& nimbraLegalDocumentSectionKeys(NimbraLegalDocument document);

}  // namespace nimbra
