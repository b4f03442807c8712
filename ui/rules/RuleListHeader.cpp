#include "ui/rules/RuleListHeader.h"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraPicker.h"
#include "ui/kit/NimbraSwitch.h"
#include "ui/rules/RuleLabels.h"
#include "ui/rules/RulePageStyle.h"

namespace nimbra {
namespace {

constexpr CaptureAction kActions[] = {CaptureAction::full, CaptureAction::metadata, CaptureAction::none};

}  // namespace

RuleListHeader::RuleListHeader(QWidget* card, double cardRadius, QWidget* parent)
    : QWidget(parent), card_(card), cardRadius_(cardRadius) {
  setMinimumHeight(kHeight);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(22, 0, 22, 0);
  row->setSpacing(12);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  // Both wrap without a line limit: a long translation beside the picker and the buttons of the
  // smallest window takes another line rather than losing its end.
  title_ = new NimbraParagraph(QString(), 20, QFont::Bold, &NimbraPalette::primaryText, this);
  subtitle_ = new NimbraParagraph(QString(), 11, QFont::Normal, &NimbraPalette::secondaryText, this);
  texts->addStretch(1);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  texts->addStretch(1);
  row->addLayout(texts, 1);

  picker_ = new NimbraPicker(this);
  picker_->setFixedWidth(kPickerWidth);
  styleRulePicker(picker_);
  for (const auto action : kActions) picker_->addItem(QString(), static_cast<int>(action));
  connect(picker_, &QComboBox::activated, this,
          [this](int index) { emit defaultActionChosen(static_cast<CaptureAction>(picker_->itemData(index).toInt())); });
  row->addWidget(picker_, 0, Qt::AlignVCenter);

  privacySwitch_ = new NimbraSwitch(this);
  connect(privacySwitch_, &NimbraSwitch::clicked, this, &RuleListHeader::privacySwitchClicked);
  row->addWidget(privacySwitch_, 0, Qt::AlignVCenter);

  duplicate_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), this);
  duplicate_->setSymbol("doc.on.doc");
  connect(duplicate_, &QAbstractButton::clicked, this, &RuleListHeader::duplicateClicked);
  row->addWidget(duplicate_, 0, Qt::AlignVCenter);

  delete_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), this);
  delete_->setSymbol("trash");
  delete_->setTint(nimbraCoral());
  connect(delete_, &QAbstractButton::clicked, this, &RuleListHeader::deleteClicked);
  row->addWidget(delete_, 0, Qt::AlignVCenter);

  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void RuleListHeader::refresh(RuleSetCategory selected, CaptureAction defaultAction, bool privacyOn) {
  title_->setText(QString::fromStdString(ruleSetTitle(selected)));
  subtitle_->setText(QString::fromStdString(ruleSetSubtitle(selected)));

  for (int i = 0; i < picker_->count(); ++i)
    picker_->setItemText(i, QString::fromStdString(captureActionLabel(static_cast<CaptureAction>(picker_->itemData(i).toInt()))));
  picker_->setCurrentIndex(picker_->findData(static_cast<int>(defaultAction)));
  setNimbraAccessibleName(picker_, qt::localized("默认操作"));
  picker_->setVisible(selected == RuleSetCategory::defaultCapture);

  privacySwitch_->setChecked(privacyOn);
  setNimbraAccessibleName(privacySwitch_, QString::fromStdString(ruleSetTitle(RuleSetCategory::privacy)));
  privacySwitch_->setVisible(selected == RuleSetCategory::privacy);

  duplicate_->setText(qt::localized("复制"));
  delete_->setText(qt::localized("删除"));
}

void RuleListHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // At least 92 high; taller when the texts need more lines beside the set's controls, which
  // the page's scrolling column honours only as a minimum.
  setMinimumHeight(std::max(kHeight, layout()->totalHeightForWidth(width())));
}

void RuleListHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const NimbraPalette palette = NimbraPalette::current();
  fillInsideCard(painter, this, card_, cardRadius_, QRectF(rect()), palette.raisedSurface());
  paintRuleDivider(painter, QRectF(rect()), palette);
}

}  // namespace nimbra
