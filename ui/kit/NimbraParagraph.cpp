#include "ui/kit/NimbraParagraph.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraFonts.h"

namespace nimbra {

NimbraParagraph::NimbraParagraph(const QString& text, int pixelSize, QFont::Weight weight, NimbraColorRole color,
                                 QWidget* parent)
    : QWidget(parent), text_(text), pixelSize_(pixelSize), weight_(weight), color_(std::move(color)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setNimbraAccessible(this, QAccessible::StaticText, text_);
  auto& appearance = NimbraAppearance::instance();
  connect(&appearance, &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  connect(&appearance, &NimbraAppearance::fontsChanged, this, &QWidget::updateGeometry);
}

void NimbraParagraph::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setNimbraAccessibleName(this, text_);
  updateGeometry();
  update();
}

void NimbraParagraph::setFontSpec(int pixelSize, QFont::Weight weight) {
  pixelSize_ = pixelSize;
  weight_ = weight;
  updateGeometry();
  update();
}

void NimbraParagraph::setColorRole(NimbraColorRole color) {
  color_ = std::move(color);
  update();
}

void NimbraParagraph::setLineSpacing(double extra) {
  lineSpacing_ = extra;
  updateGeometry();
}

void NimbraParagraph::setMaximumLines(int lines) {
  maximumLines_ = lines;
  updateGeometry();
}

void NimbraParagraph::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void NimbraParagraph::setMaximumTextWidth(int width) {
  maximumTextWidth_ = width;
  updateGeometry();
}

QFont NimbraParagraph::currentFont() const { return nimbraFont(pixelSize_, weight_); }

double NimbraParagraph::lineHeight() const { return std::ceil(QFontMetricsF(currentFont()).height()) + lineSpacing_; }

std::vector<NimbraParagraph::Line> NimbraParagraph::layoutLines(double width) const {
  if (maximumTextWidth_ > 0) width = std::min<double>(width, maximumTextWidth_);
  width = std::max(width, 1.0);
  std::vector<Line> lines;
  const QFont font = currentFont();
  const QFontMetricsF metrics(font);
  // Explicit line breaks start new paragraphs; each wraps on its own.
  const QStringList paragraphs = text_.split(QLatin1Char('\n'));
  for (const QString& paragraph : paragraphs) {
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    bool any = false;
    while (true) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width);
      any = true;
      lines.push_back({paragraph.mid(line.textStart(), line.textLength()), line.naturalTextWidth()});
    }
    layout.endLayout();
    if (!any) lines.push_back({QString(), 0});
  }
  if (maximumLines_ > 0 && static_cast<int>(lines.size()) > maximumLines_) {
    QString rest;
    for (std::size_t i = static_cast<std::size_t>(maximumLines_) - 1; i < lines.size(); ++i) rest += lines[i].text;
    lines.resize(static_cast<std::size_t>(maximumLines_));
    const QString elided = metrics.elidedText(rest.simplified(), Qt::ElideRight, width);
    lines.back() = {elided, metrics.horizontalAdvance(elided)};
  }
  return lines;
}

int NimbraParagraph::heightForWidth(int width) const {
  const auto lines = layoutLines(width);
  if (lines.empty()) return 0;
  return static_cast<int>(std::ceil(lineHeight() * static_cast<double>(lines.size()) - lineSpacing_));
}

QSize NimbraParagraph::sizeHint() const {
  const double natural = QFontMetricsF(currentFont()).horizontalAdvance(text_);
  int width = static_cast<int>(std::ceil(natural));
  if (maximumTextWidth_ > 0) width = std::min(width, maximumTextWidth_);
  width = std::min(width, 480);
  return QSize(width, heightForWidth(width));
}

QSize NimbraParagraph::minimumSizeHint() const { return QSize(40, heightForWidth(40) > 0 ? static_cast<int>(lineHeight()) : 0); }

void NimbraParagraph::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  update();
}

void NimbraParagraph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(currentFont());
  painter.setPen(color_ ? color_(NimbraPalette::current()) : NimbraPalette::current().primaryText());
  const auto lines = layoutLines(width());
  const double step = lineHeight();
  const double textWidth = maximumTextWidth_ > 0 ? std::min<double>(width(), maximumTextWidth_) : width();
  const double left = (alignment_ & Qt::AlignHCenter) ? (width() - textWidth) / 2.0 : 0.0;
  double y = 0;
  for (const auto& line : lines) {
    double x = left;
    if (alignment_ & Qt::AlignHCenter) x = left + (textWidth - line.width) / 2.0;
    if (alignment_ & Qt::AlignRight) x = width() - line.width;
    painter.drawText(QRectF(x, y, line.width + 2, step), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line.text);
    y += step;
  }
}

}  // namespace nimbra
