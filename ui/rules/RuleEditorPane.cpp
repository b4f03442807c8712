#include "ui/rules/RuleEditorPane.h"

#include <algorithm>
#include <span>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "app/RuleDraftEditing.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraAnnouncement.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraPicker.h"
#include "ui/kit/NimbraSymbolView.h"
#include "ui/rules/RuleLabels.h"
#include "ui/rules/RulePageStyle.h"

namespace nimbra {
namespace {

constexpr int kControlMinimumWidth = 100;
constexpr std::string_view kProtocols[] = {"any", "tcp"};
constexpr std::string_view kMatchTypes[] = {"all", "domain", "suffix", "cidr"};
constexpr CaptureAction kActions[] = {CaptureAction::full, CaptureAction::metadata, CaptureAction::none};
constexpr std::string_view kCaptions[] = {localizationKey("协议"), localizationKey("匹配类型"), localizationKey("值"),
                                          localizationKey("操作")};

QString upper(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper(); }

// Offers the values in a picker and selects `current`; a value outside the offer (a rule
// imported or stored with another word) is shown as an extra last item, so the picker never
// pretends the draft holds something it does not.
void offerTextChoices(NimbraPicker* picker, std::span<const std::string_view> offered, const std::string& current,
                      QString (*display)(std::string_view)) {
  std::vector<NimbraPicker::Choice> choices;
  int chosen = -1;
  for (const auto value : offered) {
    if (value == current) chosen = static_cast<int>(choices.size());
    choices.push_back({display(value), QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()))});
  }
  if (chosen < 0) {
    chosen = static_cast<int>(choices.size());
    choices.push_back({display(current), QString::fromStdString(current)});
  }
  picker->setChoices(choices, chosen);
}

// A thin line across the pane above its footer.
class RuleEditorDivider : public QWidget {
 public:
  explicit RuleEditorDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), NimbraPalette::current().border()); }
};

}  // namespace

RuleEditorPane::RuleEditorPane(QWidget* parent) : NimbraCard(parent, 12, true) {
  setFixedHeight(kHeight);
  setNimbraAccessible(this, QAccessible::Grouping, QString());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(13);

  title_ = new NimbraLabel(QString(), 16, QFont::DemiBold, &NimbraPalette::primaryText, this);
  column->addWidget(title_);

  auto* fields = new QHBoxLayout;
  fields->setSpacing(12);
  protocol_ = new NimbraPicker(this);
  matchType_ = new NimbraPicker(this);
  value_ = new QLineEdit(this);
  action_ = new NimbraPicker(this);
  QWidget* controls[] = {protocol_, matchType_, value_, action_};
  for (int i = 0; i < 4; ++i) {
    auto* field = new QVBoxLayout;
    field->setSpacing(6);
    captions_[i] = new NimbraLabel(QString(), 11, QFont::Normal, &NimbraPalette::secondaryText, this);
    controls[i]->setMinimumWidth(kControlMinimumWidth);
    controls[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    field->addWidget(captions_[i]);
    field->addWidget(controls[i]);
    fields->addLayout(field, 1);
  }
  for (auto* picker : {protocol_, matchType_, action_}) {
    styleRulePicker(picker);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  }
  value_->setFont(nimbraFont(12));
  value_->setClearButtonEnabled(false);
  column->addLayout(fields);

  connect(protocol_, &QComboBox::activated, this,
          [this](int index) { emit protocolChosen(protocol_->itemData(index).toString().toStdString()); });
  connect(matchType_, &QComboBox::activated, this,
          [this](int index) { emit matchTypeChosen(matchType_->itemData(index).toString().toStdString()); });
  connect(action_, &QComboBox::activated, this,
          [this](int index) { emit actionChosen(static_cast<CaptureAction>(action_->itemData(index).toInt())); });
  // The text, not the keys: assistive technology edits the field without a key.
  connect(value_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!showing_) emit valueEdited(text.toStdString());
  });

  auto* validation = new QHBoxLayout;
  validation->setSpacing(5);
  validationSymbol_ = new NimbraSymbolView("checkmark.circle.fill", 12, nimbraFixedColor(nimbraDeepGreen()), this);
  validation_ = new NimbraParagraph(QString(), 11, QFont::Medium, nimbraFixedColor(nimbraDeepGreen()), this);
  validation_->setMaximumLines(2);
  validation->addWidget(validationSymbol_, 0, Qt::AlignTop);
  validation->addWidget(validation_, 1);
  column->addLayout(validation);

  // The column's spacing keeps more than 8 between the verdict and the line.
  column->addStretch(1);
  column->addWidget(new RuleEditorDivider(this));

  auto* footer = new QHBoxLayout;
  footer->setSpacing(8);
  auto* info = new NimbraSymbolView("info.circle", 12, &NimbraPalette::secondaryText, this);
  hint_ = new NimbraParagraph(QString(), 11, QFont::Normal, &NimbraPalette::secondaryText, this);
  // Japanese needs a third line beside the buttons in the smallest window.
  hint_->setMaximumLines(3);
  cancel_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), this);
  save_ = new NimbraButton(NimbraButton::Kind::primary, QString(), this);
  save_->setTint(nimbraDeepGreen());
  footer->addWidget(info, 0, Qt::AlignVCenter);
  footer->addWidget(hint_, 1, Qt::AlignVCenter);
  footer->addSpacing(8);
  footer->addWidget(cancel_, 0, Qt::AlignVCenter);
  footer->addWidget(save_, 0, Qt::AlignVCenter);
  column->addLayout(footer);
  connect(cancel_, &QAbstractButton::clicked, this, &RuleEditorPane::cancelClicked);
  connect(save_, &QAbstractButton::clicked, this, &RuleEditorPane::saveClicked);
}

QString RuleEditorPane::validationText() const { return validation_->text(); }

void RuleEditorPane::showDraft(const CaptureRuleDraft& draft, const std::optional<QString>& validationMessage) {
  title_->setText(qt::localized("编辑规则"));
  setNimbraAccessibleName(this, title_->text());
  for (int i = 0; i < 4; ++i) captions_[i]->setText(qt::localized(kCaptions[i]));
  QComboBox* pickers[] = {protocol_, matchType_, nullptr, action_};
  for (int i = 0; i < 4; ++i)
    if (pickers[i]) setNimbraAccessibleName(pickers[i], captions_[i]->text());
  setNimbraAccessibleName(value_, captions_[2]->text());

  offerTextChoices(protocol_, kProtocols, draft.transportProtocol, &upper);
  offerTextChoices(matchType_, kMatchTypes, draft.matchType,
                   [](std::string_view type) { return QString::fromStdString(matchTypeDisplayName(type)); });
  std::vector<NimbraPicker::Choice> actions;
  int chosenAction = -1;
  for (const auto action : kActions) {
    if (action == draft.action) chosenAction = static_cast<int>(actions.size());
    actions.push_back({QString::fromStdString(captureActionLabel(action)), static_cast<int>(action)});
  }
  action_->setChoices(actions, chosenAction);
  // A picker is never narrower than its longest option, so no choice is cut off.
  for (auto* picker : {protocol_, matchType_, action_})
    picker->setMinimumWidth(std::max(kControlMinimumWidth, picker->sizeHint().width()));

  // Setting the same text again would move the cursor while the user types; a draft shown anew
  // starts at the beginning of its value.
  const QString value = QString::fromStdString(draft.value);
  if (value_->text() != value) {
    showing_ = true;
    value_->setText(value);
    showing_ = false;
    if (!value_->hasFocus()) value_->setCursorPosition(0);
  }
  const auto placeholder = valuePlaceholder(draft.matchType);
  value_->setPlaceholderText(QString::fromUtf8(placeholder.data(), static_cast<qsizetype>(placeholder.size())));
  value_->setEnabled(draft.matchType != "all");

  const QColor tint = validationMessage ? nimbraCoral() : nimbraDeepGreen();
  validationSymbol_->setSymbol(validationMessage ? "exclamationmark.circle.fill" : "checkmark.circle.fill");
  validationSymbol_->setColorRole(nimbraFixedColor(tint));
  validation_->setColorRole(nimbraFixedColor(tint));
  validation_->setText(validationMessage.value_or(qt::localized("规则格式正确；保存后将在下次启动抓包时生效")));

  hint_->setText(qt::localized("域名与后缀规则会匹配 HTTP Host 或 HTTPS SNI；CIDR 用于目标 IP 网段。"));
  cancel_->setText(qt::localized("取消"));
  save_->setText(qt::localized("保存规则"));
  // A disabled button draws itself faded; fading the widget as well left the label unreadable.
  save_->setEnabled(!validationMessage);
  showValidationOnField(draft, validationMessage);
}

void RuleEditorPane::takeKeyboard() {
  // The pane is a group named by its title, which a screen reader says as the keyboard enters it
  // (the field is reported focused before the draft's text it was just given); saying the title
  // here as well had it read twice.
  if (value_->isEnabled()) {
    value_->setFocus(Qt::OtherFocusReason);
    value_->selectAll();
    return;
  }
  protocol_->setFocus(Qt::OtherFocusReason);
}

// The field the draft is rejected for. The value of "all" can only be "*" and its field is
// closed, so the match type is what the user changes then.
QWidget* RuleEditorPane::rejectedField(const CaptureRuleDraft& draft) const {
  switch (rejectedDraftField(draft).value_or(RuleDraftField::value)) {
    case RuleDraftField::protocol: return protocol_;
    case RuleDraftField::matchType: return matchType_;
    case RuleDraftField::action: return action_;
    case RuleDraftField::value: return value_->isEnabled() ? static_cast<QWidget*>(value_) : matchType_;
  }
  return value_;
}

void RuleEditorPane::showValidationOnField(const CaptureRuleDraft& draft, const std::optional<QString>& message) {
  QWidget* rejected = message ? rejectedField(draft) : nullptr;
  for (QWidget* field : {static_cast<QWidget*>(protocol_), static_cast<QWidget*>(matchType_),
                         static_cast<QWidget*>(value_), static_cast<QWidget*>(action_)})
    setNimbraAccessibleError(field, field == rejected ? *message : QString());
  // The description is read when the user reaches the field; a verdict that changes while the
  // user edits is spoken at once, each new one once.
  if (!message) {
    spokenVerdict_.clear();
    return;
  }
  const QWidget* focus = QApplication::focusWidget();
  if (*message == spokenVerdict_ || !focus || !isAncestorOf(focus)) return;
  spokenVerdict_ = *message;
  announceToAssistiveTechnology(this, *message);
}

// Esc reaches the pane when the field or picker that had it did not want it (an open list takes
// it first, to close).
void RuleEditorPane::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    emit cancelClicked();
    return;
  }
  NimbraCard::keyPressEvent(event);
}

}  // namespace nimbra
