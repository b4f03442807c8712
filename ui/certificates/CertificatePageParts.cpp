#include "ui/certificates/CertificatePageParts.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraPalette.h"
#include "ui/kit/NimbraSymbols.h"

namespace nimbra {

CertificateEmblem::CertificateEmblem(QWidget* parent) : QWidget(parent) { setFixedSize(92, 92); }

void CertificateEmblem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area(rect());
  painter.setPen(QPen(nimbraGreen(), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(area.adjusted(1, 1, -1, -1));
  paintNimbraSymbol(painter, area, "lock.shield", 36, nimbraDeepGreen());
  const QPointF badgeCentre = area.center() + QPointF(35, -35);
  const QRectF badge(badgeCentre - QPointF(13.5, 13.5), QSizeF(27, 27));
  painter.setPen(Qt::NoPen);
  painter.setBrush(nimbraDeepGreen());
  painter.drawEllipse(badge);
  paintNimbraSymbol(painter, badge, "leaf.fill", 13, Qt::white);
}

CertificateChip::CertificateChip(QWidget* parent) : QWidget(parent) {
  setFixedHeight(24);
  setNimbraAccessible(this, QAccessible::StaticText, QString());
}

void CertificateChip::setLook(const QString& text, QColor textColor, QColor fill) {
  text_ = text;
  textColor_ = textColor;
  fill_ = fill;
  setNimbraAccessibleName(this, text);
  updateGeometry();
  update();
}

QSize CertificateChip::sizeHint() const {
  const QFontMetrics metrics(nimbraFont(10, QFont::DemiBold));
  return {metrics.horizontalAdvance(text_) + 18, 24};
}

void CertificateChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill_);
  painter.drawRoundedRect(QRectF(rect()), 6, 6);
  painter.setPen(textColor_);
  painter.setFont(nimbraFont(10, QFont::DemiBold));
  painter.drawText(rect(), Qt::AlignCenter, text_);
}

NumberDisc::NumberDisc(int number, int diameter, int pixelSize, QWidget* parent)
    : QWidget(parent), number_(number), diameter_(diameter), pixelSize_(pixelSize), fill_(nimbraGreen()) {
  setFixedSize(diameter, diameter);
}

void NumberDisc::setFill(QColor fill) {
  fill_ = fill;
  update();
}

void NumberDisc::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill_);
  painter.drawEllipse(QRectF(rect()));
  painter.setPen(Qt::white);
  painter.setFont(nimbraFont(pixelSize_, QFont::Bold));
  painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
}

SymbolTile::SymbolTile(std::string_view symbol, int side, int symbolSize, double radius, QWidget* parent)
    : QWidget(parent), symbol_(symbol), side_(side), symbolSize_(symbolSize), radius_(radius) {
  setFixedSize(side, side);
  symbolColor_ = nimbraFixedColor(nimbraDeepGreen());
  fill_ = nimbraFixedColor(withOpacity(nimbraGreen(), 0.1));
}

void SymbolTile::setColors(NimbraColorRole symbolColor, NimbraColorRole fill) {
  symbolColor_ = std::move(symbolColor);
  fill_ = std::move(fill);
  update();
}

void SymbolTile::setSymbol(std::string_view symbol) {
  symbol_ = symbol;
  update();
}

void SymbolTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill_(palette));
  painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
  paintNimbraSymbol(painter, QRectF(rect()), symbol_, symbolSize_, symbolColor_(palette));
}

StatusLabel addStatusLabel(QVBoxLayout* column, QFont::Weight titleWeight, int detailSize, QWidget* parent) {
  column->setSpacing(3);
  auto* title = new NimbraLabel(QString(), 13, titleWeight, &NimbraPalette::primaryText, parent);
  auto* detail = new NimbraLabel(QString(), detailSize, QFont::Normal, &NimbraPalette::secondaryText, parent);
  title->setWordWrap(true);
  detail->setWordWrap(true);
  column->addWidget(title);
  column->addWidget(detail);
  return {title, detail};
}

RoundedFill::RoundedFill(NimbraColorRole fill, NimbraColorRole stroke, double radius, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), stroke_(std::move(stroke)), radius_(radius) {}

void RoundedFill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
  painter.fillPath(path, fill_(palette));
  if (stroke_) {
    painter.setPen(QPen(stroke_(palette), 1));
    painter.drawPath(path);
  }
}

NimbraCircleButton* makeSheetCloseButton(const QString& label, QWidget* parent) {
  auto* button = new NimbraCircleButton("xmark", 38, 13, parent);
  button->setFill(&NimbraPalette::controlFill);
  button->setSymbolColor(&NimbraPalette::primaryText);
  button->setLabel(label);
  return button;
}

QWidget* sheetSeparator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
  return line;
}

namespace {

class DisabledDimmer : public QObject {
 public:
  explicit DisabledDimmer(QWidget* widget) : QObject(widget), effect_(new QGraphicsOpacityEffect(widget)) {
    effect_->setOpacity(0.45);
    widget->setGraphicsEffect(effect_);
    apply(widget);
    widget->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange) apply(static_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
  }

 private:
  void apply(QWidget* widget) { effect_->setEnabled(!widget->isEnabled()); }
  QGraphicsOpacityEffect* effect_;
};

}  // namespace

void dimWhenDisabled(QWidget* widget) { new DisabledDimmer(widget); }

}  // namespace nimbra
