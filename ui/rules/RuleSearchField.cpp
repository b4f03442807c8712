#include "ui/rules/RuleSearchField.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraFocusFrame.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraSymbolView.h"

namespace nimbra {

RuleSearchField::RuleSearchField(QWidget* parent) : QWidget(parent) {
  setFixedSize(230, 34);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(11, 0, 11, 0);
  row->setSpacing(8);
  row->addWidget(new NimbraSymbolView("magnifyingglass", 14, &NimbraPalette::secondaryText, this));
  edit_ = new QLineEdit(this);
  edit_->setFrame(false);
  edit_->setFont(nimbraFont(13));
  // The rounded fill behind is the field's background.
  QPalette palette = edit_->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  edit_->setPalette(palette);
  row->addWidget(edit_, 1);
  // The field is what the user sees of the text box: the ring goes round the field.
  NimbraFocusFrame::attach(this, 7, 0, edit_);
  // The text, not the keys: assistive technology edits the field without a key.
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!refreshing_) emit textChanged(text);
  });
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  connect(&NimbraAppearance::instance(), &NimbraAppearance::fontsChanged, this, [this] { edit_->setFont(nimbraFont(13)); });
}

void RuleSearchField::refresh(const QString& text) {
  if (edit_->text() != text) {
    refreshing_ = true;
    edit_->setText(text);
    refreshing_ = false;
  }
  edit_->setPlaceholderText(qt::localized("搜索规则"));
  setNimbraAccessibleName(edit_, qt::localized("搜索规则"));
}

void RuleSearchField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  const QPainterPath shape = nimbraRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7);
  painter.fillPath(shape, palette.controlFill());
  painter.setPen(QPen(palette.border(), 1.0));
  painter.drawPath(shape);
}

}  // namespace nimbra
