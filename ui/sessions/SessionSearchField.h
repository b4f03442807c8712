#pragma once

#include <QWidget>

class QLineEdit;

namespace nimbra {

class NimbraCircleButton;

// The sessions page's search field: a magnifying glass, a borderless text field for addresses,
// hosts, ports and content, and, while it holds text, a button that empties it. Between 320 and
// 440 wide, 34 high, on a rounded control fill with a border.
class SessionSearchField : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinimumWidth = 320;
  static constexpr int kMaximumWidth = 440;
  static constexpr int kHeight = 34;

  explicit SessionSearchField(QWidget* parent);

  QLineEdit* lineEdit() const { return edit_; }
  NimbraCircleButton* clearButton() const { return clear_; }
  // Shows `text` (without reporting it as a change) and the texts of the interface language.
  void refresh(const QString& text);

  QSize sizeHint() const override { return {kMaximumWidth, kHeight}; }
  QSize minimumSizeHint() const override { return {kMinimumWidth, kHeight}; }

 signals:
  // Every change of the field's text however it was made (typing, pasting, a screen reader's or a
  // voice control's editing), except the page's own refresh.
  void textChanged(const QString& text);
  void clearClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLineEdit* edit_;
  NimbraCircleButton* clear_;
  bool refreshing_ = false;
};

}  // namespace nimbra
