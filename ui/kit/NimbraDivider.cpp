#include "ui/kit/NimbraDivider.h"

#include <QPainter>

#include "ui/kit/NimbraPalette.h"

namespace nimbra {

NimbraDivider::NimbraDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

void NimbraDivider::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), NimbraPalette::current().border()); }

}  // namespace nimbra
