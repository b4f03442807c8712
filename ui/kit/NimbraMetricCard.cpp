#include "ui/kit/NimbraMetricCard.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraSymbolView.h"

namespace nimbra {

NimbraMetricCard::NimbraMetricCard(const QString& title, const QString& value, std::string_view symbol, QColor tint,
                                   QWidget* parent)
    : NimbraCard(parent, 12, false) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(14);
  symbol_ = new NimbraSymbolView(symbol, 22, nimbraFixedColor(tint), this);
  symbol_->setFrameSize(QSize(48, 48));
  symbol_->setCircleFill(nimbraFixedColor(withOpacity(tint, 0.09)));
  row->addWidget(symbol_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  title_ = new NimbraLabel(title, 12, QFont::Normal, &NimbraPalette::secondaryText, this);
  value_ = new NimbraLabel(value, 23, QFont::DemiBold, &NimbraPalette::primaryText, this);
  value_->setSingleLineFit(0.6);
  texts->addWidget(title_);
  texts->addWidget(value_);
  row->addLayout(texts, 1);
  setNimbraAccessible(this, QAccessible::StaticText, QString());
  updateAccessibleName();
}

void NimbraMetricCard::setTitle(const QString& title) {
  title_->setText(title);
  updateAccessibleName();
}

void NimbraMetricCard::setValue(const QString& value) {
  value_->setText(value);
  updateAccessibleName();
}

QString NimbraMetricCard::title() const { return title_->text(); }

QString NimbraMetricCard::value() const { return value_->text(); }

void NimbraMetricCard::updateAccessibleName() {
  setNimbraAccessibleName(this, title_->text() + QStringLiteral(": ") + value_->text());
}

}  // namespace nimbra
