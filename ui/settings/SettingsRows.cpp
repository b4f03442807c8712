#include "ui/settings/SettingsRows.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraLogoView.h"
#include "ui/kit/NimbraMotion.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraPicker.h"
#include "ui/kit/NimbraSwitch.h"
#include "ui/kit/NimbraSymbolView.h"

namespace nimbra {

namespace {

constexpr int kRowInset = 14;

// The group card's header strip: `surface` inside the card's outline, its top corners rounded
// with the card so the fill never covers the outline.
class SettingsCardStrip : public QWidget {
 public:
  SettingsCardStrip(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {
    connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The strip sits 1 inside the card's edge, so its corners follow the inner radius.
    const QRectF bounds(rect());
    const double r = std::max(0.0, radius_ - 1);
    QPainterPath shape;
    shape.moveTo(bounds.left(), bounds.bottom());
    shape.lineTo(bounds.left(), bounds.top() + r);
    shape.arcTo(QRectF(bounds.left(), bounds.top(), 2 * r, 2 * r), 180, -90);
    shape.lineTo(bounds.right() - r, bounds.top());
    shape.arcTo(QRectF(bounds.right() - 2 * r, bounds.top(), 2 * r, 2 * r), 90, -90);
    shape.lineTo(bounds.right(), bounds.bottom());
    shape.closeSubpath();
    painter.fillPath(shape, NimbraPalette::current().surface());
  }

 private:
  double radius_;
};

}  // namespace

// --- Section header ---

QVBoxLayout* makeSettingsSectionColumn(QWidget* section, const QString& title, const QString& subtitle, int spacing) {
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  column->addWidget(new SettingsSectionHeader(title, subtitle, section));
  return column;
}

SettingsSectionHeader::SettingsSectionHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  title_ = new NimbraLabel(title, 21, QFont::Bold, &NimbraPalette::primaryText, this);
  setNimbraAccessibleName(title_, title);
  subtitle_ = new NimbraParagraph(subtitle, 11, QFont::Normal, &NimbraPalette::secondaryText, this);
  column->addWidget(title_);
  column->addWidget(subtitle_);
}

QString SettingsSectionHeader::title() const { return title_->text(); }
QString SettingsSectionHeader::subtitle() const { return subtitle_->text(); }

// --- Group card ---

SettingsGroupCard::SettingsGroupCard(const QString& title, QWidget* parent) : NimbraCard(parent, 9, false) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  strip_ = new SettingsCardStrip(radius(), this);
  strip_->setFixedHeight(kHeaderHeight - 1);
  auto* stripRow = new QHBoxLayout(strip_);
  stripRow->setContentsMargins(kRowInset, 0, kRowInset, 0);
  title_ = new NimbraLabel(title, 12, QFont::DemiBold, &NimbraPalette::primaryText, strip_);
  title_->setSingleLineFit(0.85);
  stripRow->addWidget(title_);
  column->addWidget(strip_);
  rows_ = new QVBoxLayout;
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  column->addLayout(rows_);
  setNimbraAccessible(this, QAccessible::Grouping, title);
}

void SettingsGroupCard::changeEvent(QEvent* event) {
  NimbraCard::changeEvent(event);
  // A disabled card fades as a whole, the way a disabled group reads on the desktop.
  if (event->type() == QEvent::EnabledChange) setNimbraWidgetOpacity(this, isEnabled() ? 1.0 : 0.5);
}

QString SettingsGroupCard::title() const { return title_->text(); }

// --- Row divider ---

SettingsRowDivider::SettingsRowDivider(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void SettingsRowDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(QRect(kRowInset, 0, std::max(0, width() - kRowInset), 1), NimbraPalette::current().border());
}

// --- Lockable switch ---

SettingsLockableSwitch::SettingsLockableSwitch(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(9);
  row->addStretch(1);

  lock_ = new QWidget(this);
  auto* lockRow = new QHBoxLayout(lock_);
  lockRow->setContentsMargins(0, 0, 0, 0);
  lockRow->setSpacing(3);
  lockRow->addWidget(new NimbraSymbolView("lock.fill", 9, &NimbraPalette::secondaryText, lock_));
  lockTextLabel_ = new NimbraLabel(QString(), 9, QFont::DemiBold, &NimbraPalette::secondaryText, lock_);
  lockRow->addWidget(lockTextLabel_);
  lock_->hide();
  row->addWidget(lock_);

  switch_ = new NimbraSwitch(this);
  row->addWidget(switch_);
  connect(switch_, &NimbraSwitch::clicked, this, &SettingsLockableSwitch::userToggled);
}

void SettingsLockableSwitch::setChecked(bool checked) { switch_->setChecked(checked); }
bool SettingsLockableSwitch::isChecked() const { return switch_->isChecked(); }

void SettingsLockableSwitch::setLocked(bool locked, const QString& lockText, const QString& tooltip) {
  locked_ = locked;
  lockTextLabel_->setText(locked ? lockText : QString());
  lock_->setVisible(locked);
  switch_->setEnabled(!locked);
  switch_->setToolTip(locked ? tooltip : QString());
  setToolTip(locked ? tooltip : QString());
}

QString SettingsLockableSwitch::lockText() const { return lockTextLabel_->text(); }

void SettingsLockableSwitch::setAccessibleTitle(const QString& title) { setNimbraAccessibleName(switch_, title); }

// --- Setting row ---

SettingsRow::SettingsRow(const QString& title, const QString& caption, Style style, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kRowInset, style.verticalPadding, kRowInset, style.verticalPadding);
  row->setSpacing(8);

  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(style.captionSpacing);
  texts->addStretch(1);
  title_ = new NimbraLabel(title, style.titlePixelSize, QFont::Normal, &NimbraPalette::primaryText, this);
  texts->addWidget(title_);
  if (!caption.isNull()) {
    caption_ = new NimbraParagraph(caption, 10, QFont::Normal, &NimbraPalette::secondaryText, this);
    texts->addWidget(caption_);
  }
  texts->addStretch(1);
  row->addLayout(texts, 1);

  auto* frame = new QWidget(this);
  frame->setFixedWidth(SettingsLockableSwitch::kFrameWidth);
  frame_ = new QHBoxLayout(frame);
  frame_->setContentsMargins(0, 0, 0, 0);
  frame_->setSpacing(0);
  frame_->addStretch(1);
  row->addWidget(frame, 0, Qt::AlignVCenter);

  // Rows with a caption may grow when it wraps (a long translation); their design height is the
  // least they take.
  if (style.growsWithCaption) {
    setMinimumHeight(style.height);
  } else {
    setFixedHeight(style.height);
  }
}

QString SettingsRow::title() const { return title_->text(); }
QString SettingsRow::caption() const { return caption_ ? caption_->text() : QString(); }

void SettingsRow::setCaption(const QString& caption) {
  if (caption_) caption_->setText(caption);
}

void SettingsRow::setTrailing(QWidget* control) {
  trailing_ = control;
  control->setParent(frame_->parentWidget());
  frame_->addWidget(control, 0, Qt::AlignVCenter | Qt::AlignRight);
}

// --- Switch rows ---

SettingsSwitchRow::SettingsSwitchRow(const QString& title, const QString& caption, QWidget* parent)
    : SettingsRow(title, caption, Style{12, 3, kLockableHeight, true, 3}, parent),
      switch_(new SettingsLockableSwitch(this)) {
  switch_->setAccessibleTitle(title);
  setTrailing(switch_);
  connect(switch_, &SettingsLockableSwitch::userToggled, this, &SettingsSwitchRow::userToggled);
}

SettingsSwitchRow::SettingsSwitchRow(const QString& title, QWidget* parent)
    : SettingsRow(title, QString(), Style{12, 3, kPlainHeight, false, 0}, parent),
      switch_(new SettingsLockableSwitch(this)) {
  switch_->setAccessibleTitle(title);
  setTrailing(switch_);
  connect(switch_, &SettingsLockableSwitch::userToggled, this, &SettingsSwitchRow::userToggled);
}

// --- Picker ---

QComboBox* makeSettingsPicker(const QString& accessibleName, QWidget* parent) {
  auto* picker = new NimbraPicker(parent);
  picker->setFont(nimbraFont(12));
  picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setNimbraAccessibleName(picker, accessibleName);
  return picker;
}

// --- Footer ---

SettingsFooterButtons::SettingsFooterButtons(std::function<void(SettingsConfirmation)> requestConfirmation,
                                             QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 0);
  row->setSpacing(8);
  row->addStretch(1);
  restore_ = new NimbraButton(NimbraButton::Kind::secondary, qt::localized("恢复默认设置"), this);
  apply_ = new NimbraButton(NimbraButton::Kind::primary, qt::localized("应用"), this);
  apply_->setTint(nimbraDeepGreen());
  row->addWidget(restore_);
  row->addWidget(apply_);
  connect(restore_, &NimbraButton::clicked, this,
          [requestConfirmation] { requestConfirmation(SettingsConfirmation::restoreDefaults); });
  connect(apply_, &NimbraButton::clicked, this, [requestConfirmation] { requestConfirmation(SettingsConfirmation::apply); });
}

// --- Local data notice ---

SettingsLocalDataNotice::SettingsLocalDataNotice(QWidget* parent) : NimbraCard(parent, 12, false) {
  setMinimumHeight(58);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(12);
  row->addWidget(new NimbraLogoView(28, this), 0, Qt::AlignVCenter);
  text_ = new NimbraParagraph(
      qt::localized("抓包数据仅保存在本机。开启 HTTPS 解密后可能读取请求头、Cookie、令牌与正文。"), 11, QFont::Normal,
      &NimbraPalette::secondaryText, this);
  row->addWidget(text_, 1, Qt::AlignVCenter);
}

QString SettingsLocalDataNotice::text() const { return text_->text(); }

}  // namespace nimbra
