#include "ui/kit/NimbraEmptyState.h"

#include <QVBoxLayout>

#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraSymbolView.h"

namespace nimbra {

NimbraEmptyState::NimbraEmptyState(std::string_view symbol, const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addStretch(1);
  symbol_ = new NimbraSymbolView(symbol, 38, nimbraFixedColor(nimbraGreen()), this);
  column->addWidget(symbol_, 0, Qt::AlignHCenter);
  title_ = new NimbraLabel(title, 16, QFont::DemiBold, &NimbraPalette::primaryText, this);
  title_->setAlignment(Qt::AlignCenter);
  column->addWidget(title_, 0, Qt::AlignHCenter);
  message_ = new NimbraParagraph(message, 12, QFont::Normal, &NimbraPalette::secondaryText, this);
  message_->setAlignment(Qt::AlignHCenter);
  message_->setMaximumTextWidth(320);
  message_->setMaximumWidth(320);
  column->addWidget(message_, 0, Qt::AlignHCenter);
  column->addStretch(1);
}

void NimbraEmptyState::setTitle(const QString& title) { title_->setText(title); }

void NimbraEmptyState::setMessage(const QString& message) { message_->setText(message); }

void NimbraEmptyState::setSymbol(std::string_view symbol) { symbol_->setSymbol(symbol); }

QString NimbraEmptyState::title() const { return title_->text(); }

QString NimbraEmptyState::message() const { return message_->text(); }

}  // namespace nimbra
