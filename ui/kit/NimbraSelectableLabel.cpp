#include "ui/kit/NimbraSelectableLabel.h"

#include <QClipboard>
#include <QGuiApplication>

#include "ui/kit/NimbraFocusFrame.h"

namespace nimbra {

namespace {
constexpr double kRingRadius = 4;
constexpr int kRingOutset = 3;
}  // namespace

NimbraSelectableLabel::NimbraSelectableLabel(int pixelSize, QFont::Weight weight, NimbraColorRole color, QWidget* parent)
    : NimbraLabel(QString(), pixelSize, weight, std::move(color), parent) {
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // After the flags, which give a label the focus of a click only.
  setFocusPolicy(Qt::StrongFocus);
  if (parent) NimbraFocusFrame::attach(this, kRingRadius, kRingOutset);
}

void NimbraSelectableLabel::copy() const {
  if (!hasSelectedText()) return;
  // The label reports its line ends as paragraph separators; the copy has them as typed.
  QString text = selectedText();
  text.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
  QGuiApplication::clipboard()->setText(text);
}

void NimbraSelectableLabel::selectAll() { setSelection(0, static_cast<int>(text().size())); }

}  // namespace nimbra
