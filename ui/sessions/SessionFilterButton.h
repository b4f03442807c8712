#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QAbstractButton>

namespace nimbra {

// One protocol filter of the session list: its localized name in 13 medium, 11 of padding each
// side, 32 high, radius 6. The selected filter is white on the deep brand green without a
// border; the others are the primary text on the control fill inside a border line. Pressing it
// does not change its look. The four are one choice: assistive technology reads each as a radio
// button, and Left and Right go to the neighbouring filter and apply it.
class SessionFilterButton : public QAbstractButton {
  Q_OBJECT

 public:
  SessionFilterButton(std::string_view filter, QWidget* parent);

  const std::string& filter() const { return filter_; }
  // Shown to assistive technology as the checked state.
  void setSelected(bool selected);
  bool isSelected() const { return isChecked(); }
  // The label in the interface language.
  void retranslate();

  // The colours it is drawn with now.
  QColor labelColor() const;
  QColor fillColor() const;
  std::optional<QColor> borderColor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Only the page selects a filter; a click does not check the button by itself.
  void nextCheckState() override {}

 private:
  std::string filter_;
};

}  // namespace nimbra
