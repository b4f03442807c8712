#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QStringList>
#include <QTextEdit>

#include "ui/kit/NimbraLegalDocument.h"

namespace nimbra {

// One legal document as the legal overlay lists it: the title and the introduction, then one card
// per section with its numbered title over its paragraphs. It is one read-only text with a caret
// that the keyboard moves (arrows, Page keys, Ctrl+Home and Ctrl+End), so a screen reader reads it
// as it reads any text: line by line, a heading on a line of its own, each line as it is drawn
// (the kit's text interface reads the rows a paragraph wraps into). The text is as written: a copy
// has no line breaks where the screen wrapped. The title is a heading of level 1 and each
// section's title one of level 2 in the text's structure.
class NimbraLegalDocumentView : public QTextEdit {
 public:
  explicit NimbraLegalDocumentView(QWidget* parent);

  // Shows the document in the interface language in effect, from its beginning. The text is
  // replaced in one change, which a screen reader is told of once.
  void showDocument(NimbraLegalDocument document);
  NimbraLegalDocument shownDocument() const { return document_; }
  // The section titles shown, in order.
  QStringList sectionTitles() const { return sectionTitles_; }
  // Every heading shown, with its level (1: the title, 2: a section), in order.
  struct Heading {
    QString text;
    int level = 0;
  };
  std::vector<Heading> headings() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void write();
  // The colours and fonts in effect, the text and the reader's place kept.
  void restyle();
  void followAppearance();
  void applyTextColors();

  NimbraLegalDocument document_ = NimbraLegalDocument::privacyPolicy;
  // The interface language the text was written in.
  std::string language_;
  QStringList sectionTitles_;
  // Each section's first and last block, for its card.
  std::vector<std::pair<int, int>> sectionBlocks_;
};

}  // namespace nimbra
