#pragma once

#include <QWidget>

class QLineEdit;

namespace nimbra {

// The page header's search field: a magnifying glass and a borderless text field on a rounded
// control fill, 230 × 34.
class RuleSearchField : public QWidget {
  Q_OBJECT

 public:
  explicit RuleSearchField(QWidget* parent);

  QLineEdit* lineEdit() const { return edit_; }
  void refresh(const QString& text);

 signals:
  // Every change of the field's text however it was made (typing, pasting, assistive
  // technology's editing), except `refresh`.
  void textChanged(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLineEdit* edit_;
  bool refreshing_ = false;
};

}  // namespace nimbra
