#include "ui/rules/RuleEditorPlaceholder.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/rules/RuleEditorPane.h"

namespace nimbra {

RuleEditorPlaceholder::RuleEditorPlaceholder(QWidget* parent) : NimbraCard(parent, 12, false) {
  setFixedHeight(RuleEditorPane::kHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(18, 18, 18, 18);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  title_ = new NimbraLabel(QString(), 13, QFont::Medium, &NimbraPalette::primaryText, this);
  message_ = new NimbraLabel(QString(), 11, QFont::Normal, &NimbraPalette::secondaryText, this);
  message_->setWordWrap(true);
  texts->addStretch(1);
  texts->addWidget(title_);
  texts->addWidget(message_);
  texts->addStretch(1);
  row->addLayout(texts, 1);
  newRule_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), this);
  newRule_->setTint(nimbraDeepGreen());
  row->addWidget(newRule_, 0, Qt::AlignVCenter);
  connect(newRule_, &QAbstractButton::clicked, this, &RuleEditorPlaceholder::newRuleClicked);
}

void RuleEditorPlaceholder::refresh() {
  title_->setText(qt::localized("选择一条规则进行编辑"));
  message_->setText(qt::localized("编辑采用草稿模式，只有点击“保存规则”后才会写入配置。"));
  newRule_->setText(qt::localized("新建规则"));
}

}  // namespace nimbra
