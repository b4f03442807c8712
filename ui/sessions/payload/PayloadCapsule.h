#pragma once

#include <string>
#include <string_view>

#include <QFont>
#include <QWidget>

#include "ui/kit/NimbraLabel.h"

namespace nimbra {

// A small capsule of the payload panel: an optional symbol and a one-line text in a tint on a
// tinted capsule (the size of a payload, the search-hit count, the badges of an image or a
// Base64 block). Always plain text; its accessible name is its text unless set otherwise.
class PayloadCapsule : public QWidget {
  Q_OBJECT

 public:
  struct Look {
    int height = 22;
    int horizontalPadding = 7;
    int spacing = 4;
    int fontSize = 11;
    QFont::Weight weight = QFont::Medium;
    bool monospaced = false;
    int symbolSize = 11;
    QFont::Weight symbolWeight = QFont::Normal;
  };

  PayloadCapsule(const Look& look, QWidget* parent);

  void setText(const QString& text);
  QString text() const { return text_; }
  void setSymbol(std::string_view symbol);
  void setForeground(NimbraColorRole color);
  void setBackground(NimbraColorRole color);
  // The accessible name when it should say more than the text.
  void setAccessibleLabel(const QString& label);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QFont textFont() const;
  void refreshAccessibleName();

  Look look_;
  QString text_;
  std::string symbol_;
  NimbraColorRole foreground_;
  NimbraColorRole background_;
  QString accessibleLabel_;
};

}  // namespace nimbra
