#pragma once

#include <QAbstractButton>
#include <QColor>

namespace nimbra {

// The copy button of a payload panel header: a document symbol in the accent colour on a tinted
// rounded square, a checkmark in green for a moment after a successful copy.
class PayloadCopyButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit PayloadCopyButton(QWidget* parent);

  void setAccent(QColor accent);
  void setShowsCheckmark(bool checkmark);
  bool showsCheckmark() const { return checkmark_; }
  // The colour the button is drawn in now.
  QColor tint() const;

  QSize sizeHint() const override { return {30, 28}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor accent_;
  bool checkmark_ = false;
};

}  // namespace nimbra
