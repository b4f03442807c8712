#pragma once

#include <string>
#include <string_view>

#include <QColor>
#include <QWidget>

#include "ui/kit/NimbraLabel.h"

class QVBoxLayout;

namespace nimbra {

// Small painted pieces the certificates page and its two sheets share.

// The certificate card's emblem: a green ring, the shield and a leaf badge above to the right.
class CertificateEmblem : public QWidget {
 public:
  explicit CertificateEmblem(QWidget* parent);
  QSize sizeHint() const override { return {92, 92}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A short text on a filled rounded rectangle (the certificate card's file chip).
class CertificateChip : public QWidget {
 public:
  explicit CertificateChip(QWidget* parent);
  void setLook(const QString& text, QColor textColor, QColor fill);
  QString text() const { return text_; }
  QColor fill() const { return fill_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor textColor_;
  QColor fill_;
};

// A number in bold white on a filled disc (trust steps, help steps).
class NumberDisc : public QWidget {
 public:
  NumberDisc(int number, int diameter, int pixelSize, QWidget* parent);
  void setFill(QColor fill);
  QColor fill() const { return fill_; }
  QSize sizeHint() const override { return {diameter_, diameter_}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int number_;
  int diameter_;
  int pixelSize_;
  QColor fill_;
};

// A symbol centred on a tinted rounded square (manager and help tiles).
class SymbolTile : public QWidget {
 public:
  SymbolTile(std::string_view symbol, int side, int symbolSize, double radius, QWidget* parent);
  void setColors(NimbraColorRole symbolColor, NimbraColorRole fill);
  void setSymbol(std::string_view symbol);
  QSize sizeHint() const override { return {side_, side_}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  int side_;
  int symbolSize_;
  double radius_;
  NimbraColorRole symbolColor_;
  NimbraColorRole fill_;
};

// The two-line label of trust steps and status cards: the title (13, the given weight, default
// text colour) above the detail (the given size, secondary text), spaced 3, neither cut.
struct StatusLabel {
  NimbraLabel* title;
  NimbraLabel* detail;
};
StatusLabel addStatusLabel(QVBoxLayout* column, QFont::Weight titleWeight, int detailSize, QWidget* parent);

// A rounded box filled (and optionally outlined) with palette or brand colours, for the sheets'
// cards, notes and detail boxes.
class RoundedFill : public QWidget {
 public:
  RoundedFill(NimbraColorRole fill, NimbraColorRole stroke, double radius, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbraColorRole fill_;
  NimbraColorRole stroke_;
  double radius_;
};

class NimbraCircleButton;
// The round close button both sheets carry in their header; `label` is its tooltip and name.
NimbraCircleButton* makeSheetCloseButton(const QString& label, QWidget* parent);

// The platform's full-width separator line of a sheet.
QWidget* sheetSeparator(QWidget* parent);

// Draws a button at reduced opacity while it is disabled (the window's button looks draw the same
// either way), so a locked action reads as locked.
void dimWhenDisabled(QWidget* widget);

}  // namespace nimbra
