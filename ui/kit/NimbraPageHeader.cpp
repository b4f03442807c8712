#include "ui/kit/NimbraPageHeader.h"

#include <QHBoxLayout>
#include <QPainter>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraLabel.h"

namespace nimbra {

NimbraPageHeader::NimbraPageHeader(const QString& title, int titleSize, QWidget* parent) : QWidget(parent) {
  setFixedHeight(78);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  // Centred in the 50 pixels left under the top padding.
  row->setContentsMargins(24, 28, 24, 0);
  row->setSpacing(16);
  title_ = new NimbraLabel(title, titleSize, QFont::Bold, &NimbraPalette::primaryText, this);
  setNimbraAccessibleName(title_, title);
  row->addWidget(title_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  trailing_ = new QHBoxLayout();
  trailing_->setSpacing(10);
  row->addLayout(trailing_);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

// The name a screen reader reads goes with the text (a language switch retitles the page).
void NimbraPageHeader::setTitle(const QString& title) {
  title_->setText(title);
  setNimbraAccessibleName(title_, title);
}

QString NimbraPageHeader::title() const { return title_->text(); }

void NimbraPageHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const NimbraPalette palette = NimbraPalette::current();
  painter.fillRect(rect(), palette.raisedSurface());
  painter.fillRect(QRect(0, height() - 1, width(), 1), palette.border());
}

}  // namespace nimbra
