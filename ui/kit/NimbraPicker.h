#pragma once

#include <vector>

#include <QComboBox>
#include <QVariant>

namespace nimbra {

// The window's pop-up picker. It changes only on a deliberate act: a choice in its list, or the
// arrow keys and the wheel once the user has given it the focus. A wheel turned over it while
// it does not have the focus goes on to the page, which scrolls, so scrolling past a picker
// never changes a setting. It takes the focus from a click or Tab, never from the wheel, and is
// named by its label for assistive technology (NimbraAccessiblePicker). A choice made with the
// keys or the wheel while the list is closed is spoken: the user stays on the picker and no
// list item was read out.
class NimbraPicker : public QComboBox {
  Q_OBJECT

 public:
  struct Choice {
    QString text;
    QVariant data;
  };

  explicit NimbraPicker(QWidget* parent = nullptr);

  // Offers `choices` and shows the one at `current`, changing only the items and the choice
  // that differ from what the picker holds. A page shows its state again on every change of it
  // (each key typed into a field beside the picker); refilling the picker each time would tell
  // assistive technology of a new list and a new choice every time, and bury what changed.
  void setChoices(const std::vector<Choice>& choices, int current);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  // The style's frame, with the window's focus ring over it: the style's own hint of the focus
  // is a faint line.
  void paintEvent(QPaintEvent* event) override;

 private:
  // Runs the toolkit's handling of an event that may choose another item, then speaks the new
  // choice when there is one and the list stayed closed.
  template <typename Handle>
  void announcingChoice(Handle handle);
};

}  // namespace nimbra
