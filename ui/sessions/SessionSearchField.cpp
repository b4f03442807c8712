#include "ui/sessions/SessionSearchField.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraFocusFrame.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraSymbolView.h"

namespace nimbra {

namespace {
constexpr int kFontSize = 14;
constexpr double kCornerRadius = 7;
}  // namespace

SessionSearchField::SessionSearchField(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setMinimumWidth(kMinimumWidth);
  setMaximumWidth(kMaximumWidth);
  setFixedHeight(kHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 0, 12, 0);
  row->setSpacing(9);
  row->addWidget(new NimbraSymbolView("magnifyingglass", kFontSize, &NimbraPalette::secondaryText, this));

  edit_ = new QLineEdit(this);
  edit_->setFrame(false);
  edit_->setFont(nimbraFont(kFontSize));
  QPalette transparent = edit_->palette();
  transparent.setColor(QPalette::Base, Qt::transparent);
  edit_->setPalette(transparent);
  row->addWidget(edit_, 1);
  // The field is what the user sees of the text box: the ring goes round the field.
  NimbraFocusFrame::attach(this, kCornerRadius, 0, edit_);

  clear_ = new NimbraCircleButton("xmark.circle.fill", 18, kFontSize, this);
  clear_->setFill({});
  clear_->setVisible(false);
  row->addWidget(clear_);

  // The text, not the keys: assistive technology edits the field without a key.
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    clear_->setVisible(!text.isEmpty());
    if (!refreshing_) emit textChanged(text);
  });
  connect(clear_, &QAbstractButton::clicked, this, &SessionSearchField::clearClicked);
  auto& appearance = NimbraAppearance::instance();
  connect(&appearance, &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  connect(&appearance, &NimbraAppearance::fontsChanged, this, [this] { edit_->setFont(nimbraFont(kFontSize)); });
  refresh(QString());
}

void SessionSearchField::refresh(const QString& text) {
  if (edit_->text() != text) {
    refreshing_ = true;
    edit_->setText(text);
    refreshing_ = false;
  }
  clear_->setVisible(!text.isEmpty());
  const QString placeholder = qt::localized("搜索 IP、域名、端口或内容");
  edit_->setPlaceholderText(placeholder);
  setNimbraAccessibleName(edit_, placeholder);
  clear_->setLabel(qt::localized("清空搜索内容"));
}

void SessionSearchField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  const QPainterPath shape = nimbraRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius);
  painter.fillPath(shape, palette.controlFill());
  painter.setPen(QPen(palette.border(), 1.0));
  painter.drawPath(shape);
}

}  // namespace nimbra
