#include "ui/sessions/payload/PayloadNoteLabel.h"

#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraFonts.h"

namespace nimbra {

PayloadNoteLabel::PayloadNoteLabel(int pixelSize, QFont::Weight weight, NimbraColorRole color, QWidget* parent)
    : QLabel(parent), pixelSize_(pixelSize), weight_(weight), color_(std::move(color)) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  refresh();
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, [this] { refresh(); });
  connect(&NimbraAppearance::instance(), &NimbraAppearance::fontsChanged, this, [this] { refresh(); });
}

void PayloadNoteLabel::refresh() {
  setFont(nimbraFont(pixelSize_, weight_));
  QPalette colors = palette();
  colors.setColor(QPalette::WindowText, color_(NimbraAppearance::instance().palette()));
  setPalette(colors);
}

}  // namespace nimbra
