#pragma once

#include <QColor>
#include <QString>

namespace nimbra {

// What a confirmation (or the notice) shows. The texts come back already localized, looked up
// again at each read, so a confirmation left open across a language change reads in the new
// language. An empty footnote hides the note.
class NimbraConfirmationContent {
 public:
  virtual ~NimbraConfirmationContent() = default;

  virtual QString title() const = 0;
  virtual QString message() const = 0;
  virtual QString confirmTitle() const = 0;
  virtual QString cancelTitle() const = 0;
  virtual QString footnote() const = 0;
  // A short label above the title, shown in capitals where the script has them.
  virtual QString eyebrow() const = 0;
  // The accent of the card: eyebrow, close button, outline, gradient and confirm button.
  virtual QColor tint() const = 0;
};

}  // namespace nimbra
