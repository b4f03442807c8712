#include "ui/rules/RuleRow.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraBadge.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraSwitch.h"
#include "ui/kit/NimbraSymbols.h"
#include "ui/rules/RuleLabels.h"
#include "ui/rules/RulePageStyle.h"

namespace nimbra {

// A plain chevron button 18 × 15 without chrome; dimmed and deaf while disabled.
class RuleMoveButton : public QAbstractButton {
 public:
  RuleMoveButton(std::string_view symbol, QWidget* parent) : QAbstractButton(parent), symbol_(symbol) {
    setFixedSize(18, 15);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? (isDown() ? 0.6 : 1.0) : 0.3);
    const QColor color = NimbraPalette::current().secondaryText();
    paintNimbraSymbol(painter, QRectF(rect()), symbol_, 14, color);
    if (hasFocus() && window() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
      painter.setPen(QPen(withOpacity(nimbraGreen(), 0.6), 1.2));
      painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }
  }

 private:
  std::string_view symbol_;
};

// A text on one line in the monospaced font, cut with an ellipsis when it does not fit. The value
// is outside text (whatever the user typed or imported), so it is only ever drawn as text.
class RuleMonospacedText : public QWidget {
 public:
  RuleMonospacedText(int pixelSize, Qt::Alignment alignment, QWidget* parent)
      : QWidget(parent), pixelSize_(pixelSize), alignment_(alignment) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(18);
    setNimbraAccessible(this, QAccessible::StaticText, QString());
  }
  void setText(const QString& text) {
    text_ = text;
    setNimbraAccessibleName(this, text);
    update();
  }
  QSize minimumSizeHint() const override { return QSize(24, 18); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFont font = nimbraMonospacedFont(pixelSize_);
    painter.setFont(font);
    painter.setPen(NimbraPalette::current().primaryText());
    // One visual line: any line break in a value shows as a blank.
    QString line = text_;
    for (QChar& c : line)
      if (c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029))
        c = u' ';
    const QString shown = QFontMetricsF(font).elidedText(line, Qt::ElideRight, width());
    painter.drawText(QRectF(rect()), alignment_ | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  }

 private:
  int pixelSize_;
  Qt::Alignment alignment_;
  QString text_;
};

namespace {

constexpr int kConditionSpacing = 7;

QColor actionTint(CaptureAction action) {
  switch (action) {
    case CaptureAction::full: return nimbraGreen();
    case CaptureAction::metadata: return nimbraAmber();
    case CaptureAction::none: return nimbraCoral();
  }
  return nimbraGreen();
}

QWidget* fixedCell(QWidget* parent, int width) {
  auto* cell = new QWidget(parent);
  cell->setFixedWidth(width);
  return cell;
}

}  // namespace

RuleRow::RuleRow(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  // Rows sit in a scroll area's viewport (background role Base), whose children would otherwise
  // draw in the Text colour instead of their own.
  setBackgroundRole(QPalette::Window);
  setNimbraAccessible(this, QAccessible::ListItem, QString());
  setNimbraAccessibleSelected(this, false);
  // A screen reader's Press selects the rule as the click and the keys do.
  setNimbraAccessibleActivation(this, [this] { emit selectRequested(content_.rule); });

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kInset, 0, kInset, 0);
  row->setSpacing(kSpacing);

  // Order: the place in the whole list, then the two move buttons stacked.
  auto* order = fixedCell(this, kOrderWidth);
  auto* orderRow = new QHBoxLayout(order);
  orderRow->setContentsMargins(0, 0, 0, 0);
  orderRow->setSpacing(4);
  position_ = new RuleMonospacedText(11, Qt::AlignHCenter, order);
  position_->setFixedWidth(22);
  orderRow->addWidget(position_);
  auto* moves = new QVBoxLayout;
  moves->setSpacing(0);
  up_ = new RuleMoveButton("chevron.up", order);
  down_ = new RuleMoveButton("chevron.down", order);
  moves->addWidget(up_);
  moves->addWidget(down_);
  orderRow->addLayout(moves);
  orderRow->addStretch(1);
  row->addWidget(order);
  connect(up_, &QAbstractButton::clicked, this, [this] { emit moveRequested(content_.rule.id, -1); });
  connect(down_, &QAbstractButton::clicked, this, [this] { emit moveRequested(content_.rule.id, +1); });

  // Condition: match-type badge, operator, value.
  auto* condition = new QHBoxLayout;
  condition->setSpacing(kConditionSpacing);
  matchBadge_ = new NimbraBadge(QString(), nimbraGreen(), this);
  operator_ = new NimbraLabel(QString(), 12, QFont::Normal, &NimbraPalette::secondaryText, this);
  // In a narrow window the operator gives way whole (fitCondition) before the badge is squeezed
  // under its own text or the value is cut to a few letters.
  operator_->setSingleLineFit(1.0);
  value_ = new RuleMonospacedText(12, Qt::AlignLeft, this);
  condition->addWidget(matchBadge_);
  condition->addWidget(operator_);
  condition->addWidget(value_, 1);
  row->addLayout(condition, 1);

  auto* action = fixedCell(this, kActionWidth);
  auto* actionRow = new QHBoxLayout(action);
  actionRow->setContentsMargins(0, 0, 0, 0);
  actionBadge_ = new NimbraBadge(QString(), nimbraGreen(), action);
  actionRow->addWidget(actionBadge_);
  actionRow->addStretch(1);
  row->addWidget(action);

  auto* status = fixedCell(this, kStatusWidth);
  auto* statusRow = new QHBoxLayout(status);
  statusRow->setContentsMargins(0, 0, 0, 0);
  statusRow->setSpacing(6);
  state_ = new NimbraLabel(QString(), 10, QFont::Normal, &NimbraPalette::primaryText, status);
  switch_ = new NimbraSwitch(status);
  statusRow->addWidget(state_);
  statusRow->addWidget(switch_);
  statusRow->addStretch(1);
  row->addWidget(status);
  connect(switch_, &NimbraSwitch::clicked, this, [this](bool isOn) { emit enabledClicked(content_.rule.id, isOn); });

  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

QAbstractButton* RuleRow::moveUpButton() const { return up_; }
QAbstractButton* RuleRow::moveDownButton() const { return down_; }

void RuleRow::bind(const Content& content) {
  content_ = content;
  const CaptureRuleDraft& rule = content_.rule;
  position_->setText(QString::number(content_.position));
  up_->setEnabled(content_.canMoveUp);
  down_->setEnabled(content_.canMoveDown);
  // A row's controls are reached one after another with Tab, away from the row that names the
  // rule: each says whose it is. The tooltips keep the short words shown on screen.
  const QString whose = ruleText(rule);
  setNimbraAccessibleName(up_, qt::localizedFormat("上移 %@", whose));
  setNimbraAccessibleName(down_, qt::localizedFormat("下移 %@", whose));
  up_->setToolTip(qt::localized("上移"));
  down_->setToolTip(qt::localized("下移"));

  const QString matchName = QString::fromStdString(matchTypeDisplayName(rule.matchType));
  const QString operatorText = QString::fromStdString(matchOperatorLabel(rule.matchType));
  const QString value = QString::fromStdString(rule.value);
  const QString actionLabel = QString::fromStdString(captureActionLabel(rule.action));
  const QString state = rule.isEnabled ? qt::localized("已启用") : qt::localized("已停用");
  matchBadge_->setTitle(matchName);
  operator_->setText(operatorText);
  value_->setText(value);
  actionBadge_->setTitle(actionLabel);
  actionBadge_->setTint(actionTint(rule.action));
  state_->setText(state);
  switch_->setChecked(rule.isEnabled);
  setNimbraAccessibleName(switch_, qt::localizedFormat("启用规则 %@", whose));

  setNimbraAccessibleName(this, spokenRule(rule, content_.position));
  setNimbraAccessibleSelected(this, content_.selected);
  fitCondition();
  update();
}

QString RuleRow::spokenRule(const CaptureRuleDraft& rule, int position) {
  return QStringLiteral("%1 %2 %3 %4 %5 %6")
      .arg(position)
      .arg(QString::fromStdString(matchTypeDisplayName(rule.matchType)),
           QString::fromStdString(matchOperatorLabel(rule.matchType)), QString::fromStdString(rule.value),
           QString::fromStdString(captureActionLabel(rule.action)),
           rule.isEnabled ? qt::localized("已启用") : qt::localized("已停用"));
}

QString RuleRow::ruleText(const CaptureRuleDraft& rule) {
  // A rule without a value matches everything, as its stored line's "*" says.
  return rule.value.empty() ? QStringLiteral("*") : QString::fromStdString(rule.value);
}

std::array<QWidget*, 4> RuleRow::keyboardStops() {
  return {this, up_, down_, switch_};
}

void RuleRow::setKeyboardStop(bool isStop) {
  const Qt::FocusPolicy policy = isStop ? Qt::TabFocus : Qt::NoFocus;
  for (QWidget* widget : keyboardStops()) widget->setFocusPolicy(policy);
}

bool RuleRow::showsOperator() const { return !operator_->isHidden(); }

void RuleRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitCondition();
}

// The condition column is what the fixed columns leave; the operator is shown only when the
// badge, the whole operator and a readable part of the value all fit.
void RuleRow::fitCondition() {
  const int condition = width() - 2 * kInset - kOrderWidth - kActionWidth - kStatusWidth - 3 * kSpacing;
  const int needed = matchBadge_->sizeHint().width() + kConditionSpacing + operator_->sizeHint().width() +
                     kConditionSpacing + kMinimumValueWidth;
  operator_->setHidden(condition < needed);
}

void RuleRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const NimbraPalette palette = NimbraPalette::current();
  if (content_.selected) painter.fillRect(rect(), ruleSelectionHighlight(palette));
  paintRuleDivider(painter, QRectF(rect()), palette);
  if (hasFocus() && window() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    painter.setPen(QPen(withOpacity(nimbraGreen(), 0.6), 1.5));
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -2));
  }
}

void RuleRow::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void RuleRow::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click) emit selectRequested(content_.rule);
}

void RuleRow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    emit selectRequested(content_.rule);
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace nimbra
