#pragma once

#include <vector>

#include <QWidget>

#include "ui/kit/NimbraLabel.h"

namespace nimbra {

// A wrapped plain-text paragraph with extra space between lines and an optional line limit
// (the last shown line is elided). Reports its height for a width, so layouts give it exactly
// the lines it needs. Its text is its accessible name.
class NimbraParagraph : public QWidget {
  Q_OBJECT

 public:
  NimbraParagraph(const QString& text, int pixelSize, QFont::Weight weight, NimbraColorRole color, QWidget* parent);

  void setText(const QString& text);
  QString text() const { return text_; }
  void setFontSpec(int pixelSize, QFont::Weight weight);
  void setColorRole(NimbraColorRole color);
  void setLineSpacing(double extra);
  void setMaximumLines(int lines);  // 0: no limit
  void setAlignment(Qt::Alignment alignment);
  // The widest the text is laid out, even when the widget is wider (a centred message).
  void setMaximumTextWidth(int width);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Line {
    QString text;
    double width = 0;
  };
  std::vector<Line> layoutLines(double width) const;
  QFont currentFont() const;
  double lineHeight() const;

  QString text_;
  int pixelSize_;
  QFont::Weight weight_;
  NimbraColorRole color_;
  double lineSpacing_ = 0;
  int maximumLines_ = 0;
  int maximumTextWidth_ = 0;
  Qt::Alignment alignment_ = Qt::AlignLeft;
};

}  // namespace nimbra
