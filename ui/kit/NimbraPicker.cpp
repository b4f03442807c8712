#include "ui/kit/NimbraPicker.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraAnnouncement.h"
#include "ui/kit/NimbraFocusRing.h"

namespace nimbra {

NimbraPicker::NimbraPicker(QWidget* parent) : QComboBox(parent) {
  installNimbraAccessibility();
  // The toolkit's default, wheel focus, would hand the picker the focus at the first wheel step
  // and the value would follow.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

void NimbraPicker::setChoices(const std::vector<Choice>& choices, int current) {
  const int wanted = static_cast<int>(choices.size());
  while (count() > wanted) removeItem(count() - 1);
  for (int i = 0; i < wanted; ++i) {
    const Choice& choice = choices[static_cast<std::size_t>(i)];
    if (i == count()) {
      addItem(choice.text, choice.data);
      continue;
    }
    if (itemText(i) != choice.text) setItemText(i, choice.text);
    if (itemData(i) != choice.data) setItemData(i, choice.data);
  }
  // The toolkit announces nothing for the index it already shows.
  setCurrentIndex(current);
}

template <typename Handle>
void NimbraPicker::announcingChoice(Handle handle) {
  const int before = currentIndex();
  // The page's handler of the choice may rebuild the page, this picker with it.
  const QPointer<NimbraPicker> self(this);
  handle();
  if (!self || currentIndex() == before || view()->isVisible()) return;
  announceToAssistiveTechnology(this, currentText());
}

void NimbraPicker::keyPressEvent(QKeyEvent* event) {
  announcingChoice([this, event] { QComboBox::keyPressEvent(event); });
}

void NimbraPicker::paintEvent(QPaintEvent* event) {
  QComboBox::paintEvent(event);
  if (!nimbraShowsFocusRing(this)) return;
  QPainter painter(this);
  paintNimbraFocusRing(painter, QRectF(rect()), 4);
}

void NimbraPicker::wheelEvent(QWheelEvent* event) {
  if (!hasFocus()) {
    // Ignored, the event goes on to the parents: the page scrolls.
    event->ignore();
    return;
  }
  announcingChoice([this, event] { QComboBox::wheelEvent(event); });
}

}  // namespace nimbra
