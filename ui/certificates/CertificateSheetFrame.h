#pragma once

#include <QWidget>

class QScrollArea;

namespace nimbra {

// Presents a sheet over the certificates page: a dimmed backdrop over the whole page that takes
// every click, and the sheet of a fixed width in the middle, as tall as its content needs. While
// it is up, the keyboard stays on the sheet (Tab walks its controls only) and comes back to where
// it was when the sheet closes.
class CertificateSheetFrame : public QWidget {
  Q_OBJECT

 public:
  CertificateSheetFrame(QWidget* sheet, int sheetWidth, QWidget* page);
  QWidget* sheet() const { return sheet_; }
  // The sheet's title, what a screen reader announces for the frame (a dialog) and for the part
  // of the sheet that scrolls.
  void setTitle(const QString& title);
  void fitToPage();

 signals:
  // Esc: the platform's way to dismiss a sheet.
  void dismissRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* sheet_;
  QScrollArea* scroll_;
  int sheetWidth_;
};

}  // namespace nimbra
