#pragma once

#include <QWidget>

namespace nimbra {

// The column titles over the session rows ("地址", "协议", "大小", "时长"), in 11 medium secondary
// text, lined up with the row columns; 31 high on the surface colour with a border line below.
class SessionColumnHeader : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 31;

  explicit SessionColumnHeader(QWidget* parent);

  // The titles and widths of the interface language.
  void retranslate();

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace nimbra
