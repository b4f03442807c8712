#pragma once

#include <QWidget>

namespace nimbra {

// A widget that paints the window's canvas gradient behind its children (pages that want the
// canvas of their own, such as the sessions and rules pages).
class NimbraCanvasBackground : public QWidget {
  Q_OBJECT

 public:
  explicit NimbraCanvasBackground(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace nimbra
