#pragma once

#include <QWidget>

class QHBoxLayout;

namespace nimbra {

class NimbraLabel;

// A page's title row: the title in bold at `titleSize` (pages pass 24), then the trailing
// controls the page adds to `trailingLayout()`, pushed to the right edge. 78 high, padded 24 left
// and right and 28 on top, on `raisedSurface` with a 1-pixel border line along the bottom.
class NimbraPageHeader : public QWidget {
  Q_OBJECT

 public:
  NimbraPageHeader(const QString& title, int titleSize, QWidget* parent);

  void setTitle(const QString& title);
  QString title() const;
  QHBoxLayout* trailingLayout() const { return trailing_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbraLabel* title_;
  QHBoxLayout* trailing_;
};

}  // namespace nimbra
