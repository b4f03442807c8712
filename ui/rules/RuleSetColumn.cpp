#include "ui/rules/RuleSetColumn.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/rules/RulePageStyle.h"
#include "ui/rules/RuleSetCard.h"

namespace nimbra {
namespace {

// The column's 52-high header row with a divider along its bottom edge.
class RuleSetColumnHeader : public QWidget {
 public:
  explicit RuleSetColumnHeader(QWidget* parent) : QWidget(parent) {
    setFixedHeight(52);
    connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintRuleDivider(painter, QRectF(rect()), NimbraPalette::current());
  }
};

}  // namespace

RuleSetColumn::RuleSetColumn(QWidget* parent) : NimbraCard(parent, 11, false) {
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new RuleSetColumnHeader(this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(18, 0, 18, 0);
  title_ = new NimbraLabel(QString(), 17, QFont::DemiBold, &NimbraPalette::primaryText, header);
  setCount_ = new NimbraLabel(QString::number(kAllRuleSetCategories.size()), 13, QFont::Normal,
                              &NimbraPalette::secondaryText, header);
  headerRow->addWidget(title_);
  headerRow->addStretch(1);
  headerRow->addWidget(setCount_);
  column->addWidget(header);

  // The cards are the items of one list, named like the column.
  list_ = new QWidget(this);
  setNimbraAccessible(list_, QAccessible::List, QString());
  auto* cards = new QVBoxLayout(list_);
  cards->setContentsMargins(0, 0, 0, 0);
  cards->setSpacing(0);
  for (std::size_t i = 0; i < kAllRuleSetCategories.size(); ++i) {
    const RuleSetCategory category = kAllRuleSetCategories[i];
    auto* card = new RuleSetCard(category, list_);
    cards_[i] = card;
    connect(card, &QAbstractButton::clicked, this, [this, category] { emit ruleSetClicked(category); });
    connect(card, &RuleSetCard::switchClicked, this, [this, category](bool isOn) { emit ruleSetSwitchClicked(category, isOn); });
    cards->addWidget(card);
  }
  column->addWidget(list_);
  column->addStretch(1);
}

RuleSetCard* RuleSetColumn::card(RuleSetCategory category) const {
  for (auto* card : cards_)
    if (card->category() == category) return card;
  return nullptr;
}

void RuleSetColumn::refresh(RuleSetCategory selected, const std::function<CardState(RuleSetCategory)>& stateOf) {
  title_->setText(qt::localized("规则集"));
  setNimbraAccessibleName(list_, title_->text());
  for (auto* card : cards_) {
    const CardState state = stateOf(card->category());
    card->refresh(card->category() == selected, state.switchState, state.ruleCount);
  }
}

}  // namespace nimbra
