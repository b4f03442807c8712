#include "ui/rules/RuleSetCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraSwitch.h"
#include "ui/kit/NimbraSymbols.h"
#include "ui/rules/RulePageStyle.h"

namespace nimbra {
namespace {

// The set's symbol on a 38 × 38 tile of green at 0.1.
class RuleSetTile : public QWidget {
 public:
  RuleSetTile(std::string_view symbol, QWidget* parent) : QWidget(parent), symbol_(symbol) {
    setFixedSize(38, 38);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(nimbraRoundedRect(QRectF(rect()), 9), withOpacity(nimbraGreen(), 0.1));
    paintNimbraSymbol(painter, QRectF(rect()), symbol_, 16, nimbraDeepGreen());
  }

 private:
  std::string_view symbol_;
};

}  // namespace

std::string_view ruleSetSymbol(RuleSetCategory category) {
  switch (category) {
    case RuleSetCategory::defaultCapture: return "slider.horizontal.3";
    case RuleSetCategory::privacy: return "checkmark.shield";
    case RuleSetCategory::development: return "chevron.left.forwardslash.chevron.right";
    case RuleSetCategory::bypass: return "list.bullet";
    case RuleSetCategory::custom: return "plus.app";
  }
  return "list.bullet";
}

RuleSetCard::RuleSetCard(RuleSetCategory category, QWidget* parent) : QAbstractButton(parent), category_(category) {
  setFixedHeight(kHeight);
  setCheckable(false);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  // Children take their text colour role from the background role: a button's would make every
  // label inside draw in the button-text colour instead of its own.
  setBackgroundRole(QPalette::Window);
  // One item of the list of sets, selected while its rules are shown.
  setNimbraAccessible(this, QAccessible::ListItem, QString());
  setNimbraAccessibleSelected(this, false);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(18, 0, 18, 0);
  row->setSpacing(13);
  row->addWidget(new RuleSetTile(ruleSetSymbol(category), this), 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  title_ = new NimbraLabel(QString(), 13, QFont::DemiBold, &NimbraPalette::primaryText, this);
  subtitle_ = new NimbraParagraph(QString(), 10, QFont::Normal, &NimbraPalette::secondaryText, this);
  subtitle_->setMaximumLines(2);
  for (QWidget* text : {static_cast<QWidget*>(title_), static_cast<QWidget*>(subtitle_)})
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addStretch(1);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  texts->addStretch(1);
  row->addLayout(texts, 1);

  const bool hasSwitch = category == RuleSetCategory::defaultCapture || category == RuleSetCategory::privacy;
  if (hasSwitch) {
    switch_ = new NimbraSwitch(this);
    connect(switch_, &NimbraSwitch::clicked, this, &RuleSetCard::switchClicked);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
  } else {
    count_ = new NimbraLabel(QString(), 11, QFont::Normal, &NimbraPalette::secondaryText, this);
    count_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(count_, 0, Qt::AlignVCenter);
  }
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

QString RuleSetCard::countText() const { return count_ ? count_->text() : QString(); }

void RuleSetCard::refresh(bool selected, std::optional<bool> switchState, int ruleCount) {
  selected_ = selected;
  setNimbraAccessibleSelected(this, selected);
  const QString title = QString::fromStdString(ruleSetTitle(category_));
  const QString subtitle = QString::fromStdString(ruleSetSubtitle(category_));
  title_->setText(title);
  subtitle_->setText(subtitle);
  setText(title);
  setNimbraAccessibleName(this, title);
  setNimbraAccessibleDescription(this, subtitle);
  if (switch_) {
    switch_->setChecked(switchState.value_or(false));
    setNimbraAccessibleName(switch_, title);
  }
  // English needs its own text for exactly one; the other tables repeat their plural form.
  if (count_) count_->setText(qt::localizedFormat(ruleCount == 1 ? "1 条" : "%@ 条", static_cast<long long>(ruleCount)));
  update();
}

void RuleSetCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const NimbraPalette palette = NimbraPalette::current();
  if (selected_) painter.fillRect(rect(), ruleSelectionHighlight(palette));
  paintRuleDivider(painter, QRectF(rect()), palette);
  if (hasFocus() && window() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    painter.setPen(QPen(withOpacity(nimbraGreen(), 0.6), 1.5));
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -2));
  }
}

}  // namespace nimbra
