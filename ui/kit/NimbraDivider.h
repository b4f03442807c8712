#pragma once

#include <QWidget>

namespace nimbra {

// A line 1 high in the border colour, across a card between its header, body and footer.
class NimbraDivider : public QWidget {
 public:
  explicit NimbraDivider(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace nimbra
