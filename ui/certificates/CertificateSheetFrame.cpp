#include "ui/certificates/CertificateSheetFrame.h"

#include <algorithm>

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraModalLayer.h"
#include "ui/kit/NimbraPalette.h"

namespace nimbra {

CertificateSheetFrame::CertificateSheetFrame(QWidget* sheet, int sheetWidth, QWidget* page)
    : QWidget(page), sheet_(sheet), scroll_(new QScrollArea(this)), sheetWidth_(sheetWidth) {
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll_->setWidget(sheet_);
  sheet_->setAutoFillBackground(false);
  setFocusPolicy(Qt::StrongFocus);
  // The window's sheets are modal: the keyboard stays on the sheet until it is closed.
  new NimbraModalLayer(this);
  page->installEventFilter(this);
  sheet_->installEventFilter(this);
  fitToPage();
}

void CertificateSheetFrame::setTitle(const QString& title) {
  setNimbraAccessible(this, QAccessible::Dialog, title);
  setNimbraAccessibleName(scroll_, title);
}

void CertificateSheetFrame::fitToPage() {
  if (!parentWidget()) return;
  setGeometry(parentWidget()->rect());
  const int width = std::min(sheetWidth_, std::max(320, this->width() - 32));
  const int wanted = sheet_->hasHeightForWidth() ? sheet_->heightForWidth(width) : sheet_->sizeHint().height();
  sheet_->setMinimumHeight(wanted);
  const int height = std::min(wanted, this->height() - 24);
  scroll_->setGeometry((this->width() - width) / 2, std::max(12, (this->height() - height) / 2), width, height);
}

bool CertificateSheetFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) fitToPage();
  if (watched == sheet_ && event->type() == QEvent::LayoutRequest) fitToPage();
  return QWidget::eventFilter(watched, event);
}

void CertificateSheetFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  painter.fillRect(rect(), QColor(0, 0, 0, palette.isDark() ? 120 : 70));
  // The sheet's own background: the raised surface, opaque enough to read over the page.
  QPainterPath path;
  path.addRoundedRect(QRectF(scroll_->geometry()), 12, 12);
  painter.fillPath(path, palette.isDark() ? QColor(27, 35, 29) : QColor(250, 251, 249));
  painter.fillPath(path, palette.raisedSurface());
  painter.setPen(QPen(palette.border(), 1));
  painter.drawPath(path);
}

void CertificateSheetFrame::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CertificateSheetFrame::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    emit dismissRequested();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace nimbra
