#include "ui/dashboard/MonospacedLabel.h"

#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraFonts.h"

namespace nimbra {

MonospacedLabel::MonospacedLabel(int pixelSize, NimbraColorRole color, QWidget* parent)
    : QLabel(parent), pixelSize_(pixelSize), color_(std::move(color)) {
  setTextFormat(Qt::PlainText);
  auto& appearance = NimbraAppearance::instance();
  connect(&appearance, &NimbraAppearance::colorSchemeChanged, this, &MonospacedLabel::refresh);
  connect(&appearance, &NimbraAppearance::fontsChanged, this, &MonospacedLabel::refresh);
  refresh();
}

void MonospacedLabel::refresh() {
  setFont(nimbraMonospacedFont(pixelSize_));
  QPalette colors = palette();
  const QColor color = color_(NimbraPalette::current());
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    colors.setColor(group, QPalette::WindowText, color);
  setPalette(colors);
}

}  // namespace nimbra
