#include "ui/certificates/ScopeSection.h"

#include <algorithm>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "ui/certificates/CertificatePageParts.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraBadge.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCard.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFocusRing.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraPopupPlacement.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraModalLayer.h"
#include "ui/kit/NimbraPalette.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraSymbolView.h"
#include "ui/kit/NimbraSymbols.h"

namespace nimbra {
namespace {

constexpr int kTypeColumn = 72;
constexpr int kActionColumn = 44;

// One segment of the mode switch: its title centred, raised when selected. A segment only
// chooses which list is shown, so it reads as a page tab, selected while its list shows. Left
// and Right take the keyboard to the other segment without choosing it: choosing a list empties
// the add editor's text, which an arrow key must not throw away; Space chooses.
class ScopeSegment : public QAbstractButton {
 public:
  ScopeSegment(ScopeMode mode, QWidget* parent) : QAbstractButton(parent), mode_(mode) {
    setCheckable(true);
    setFixedHeight(32);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setNimbraAccessible(this, QAccessible::PageTab, QString());
    setNimbraAccessibleSelected(this, false);
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) { setNimbraAccessibleSelected(this, checked); });
    refreshText();
  }
  void refreshText() {
    // The name first: the new text is told as a name change, which must find the new name.
    setNimbraAccessibleName(this, scopeModeTitle(mode_));
    setText(scopeModeTitle(mode_));
  }
  QSize sizeHint() const override {
    return {QFontMetrics(nimbraFont(12, QFont::DemiBold)).horizontalAdvance(text()) + 24, 32};
  }

 protected:
  // Chosen again, a segment stays chosen.
  void nextCheckState() override { setChecked(true); }
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
      const auto segments = parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
      const qsizetype at = segments.indexOf(this) + (key == Qt::Key_Left ? -1 : 1);
      if (at >= 0 && at < segments.size()) segments[at]->setFocus(Qt::TabFocusReason);
      return;
    }
    // Up and Down are the page's, to scroll.
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      event->ignore();
      return;
    }
    QAbstractButton::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NimbraPalette palette = NimbraPalette::current();
    const QRectF area = QRectF(rect()).adjusted(0.5, 1.5, -0.5, -1.5);
    if (isChecked()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0, 0, 0, static_cast<int>(255 * (palette.isDark() ? 0.2 : 0.06))));
      painter.drawRoundedRect(area.translated(0, 1), 7, 7);
      painter.setBrush(palette.raisedSurface());
      painter.setPen(QPen(palette.border(), 1));
      painter.drawRoundedRect(area, 7, 7);
    }
    if (nimbraShowsFocusRing(this)) paintNimbraFocusRing(painter, area, 7);
    painter.setPen(isChecked() ? nimbraDeepGreen() : palette.secondaryText());
    painter.setFont(nimbraFont(12, isChecked() ? QFont::DemiBold : QFont::Medium));
    painter.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  ScopeMode mode_;
};

// A fixed-height row of the list: kind tag, entry text, delete button, bottom line.
class ScopeRow : public QWidget {
 public:
  explicit ScopeRow(QWidget* parent) : QWidget(parent) { setFixedHeight(38); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), NimbraPalette::current().border());
  }
};

// The list card's header band.
class ScopeHeaderBand : public QWidget {
 public:
  explicit ScopeHeaderBand(QWidget* parent) : QWidget(parent) { setFixedHeight(30); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NimbraPalette palette = NimbraPalette::current();
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, 8), 8, 8);
    painter.setClipRect(rect());
    painter.fillPath(path, palette.surface());
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette.border());
  }
};

}  // namespace

// --- Mode switch ---

ScopeModeSwitch::ScopeModeSwitch(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(0);
  for (const auto mode : kAllScopeModes) {
    auto* segment = new ScopeSegment(mode, this);
    layout->addWidget(segment, 1);
    segments_.push_back(segment);
    connect(segment, &QAbstractButton::clicked, this, [this, mode] { emit modeChosen(mode); });
  }
  setSelected(ScopeMode::allowlist);
}

void ScopeModeSwitch::setSelected(ScopeMode mode) {
  selected_ = mode;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    static_cast<QAbstractButton*>(segments_[i])->setChecked(kAllScopeModes[i] == mode);
  }
  update();
}

void ScopeModeSwitch::refreshTexts() {
  for (auto* segment : segments_) static_cast<ScopeSegment*>(segment)->refreshText();
}

QWidget* ScopeModeSwitch::segment(ScopeMode mode) const {
  return segments_[mode == ScopeMode::allowlist ? 0 : 1];
}

void ScopeModeSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(NimbraPalette::current().controlFill());
  painter.drawRoundedRect(QRectF(rect()), 9, 9);
}

// --- Editor ---

ScopeEntryEditor::ScopeEntryEditor(ScopeSection& section) : QWidget(&section, Qt::Popup), section_(section) {
  // Tab walks the field and the two buttons only; the focus goes back where it was when it closes.
  new NimbraModalLayer(this);
  // Read as a dialog of the window it opens in, named by its title.
  setNimbraAccessible(this, QAccessible::Dialog, QString());
  setAttribute(Qt::WA_TranslucentBackground, false);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(12);
  title_ = new NimbraLabel(QString(), 15, QFont::DemiBold, &NimbraPalette::primaryText, this);
  column->addWidget(title_);
  field_ = new QLineEdit(this);
  field_->setFixedWidth(300);
  field_->setFont(nimbraFont(13));
  column->addWidget(field_);
  auto* hintRow = new QHBoxLayout();
  hintRow->setSpacing(6);
  hintSymbol_ = new NimbraSymbolView("info.circle", 13, &NimbraPalette::secondaryText, this);
  hint_ = new NimbraParagraph(QString(), 11, QFont::Medium, &NimbraPalette::secondaryText, this);
  hint_->setMaximumLines(2);
  hint_->setFixedWidth(300 - 19);
  hintRow->addWidget(hintSymbol_, 0, Qt::AlignTop);
  hintRow->addWidget(hint_);
  column->addLayout(hintRow);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  cancel_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), this);
  add_ = new NimbraButton(NimbraButton::Kind::primary, QString(), this);
  add_->setTint(nimbraDeepGreen());
  dimWhenDisabled(add_);
  buttons->addWidget(cancel_);
  buttons->addWidget(add_);
  column->addLayout(buttons);

  // The text, not the keys: assistive technology edits the field without a key. The section's
  // value shown again by `refresh` is the same text, and changes nothing.
  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text != section_.newScopeValue()) section_.setNewScopeValue(text);
  });
  connect(cancel_, &QAbstractButton::clicked, this, [this] {
    section_.setNewScopeValue(QString());
    section_.setAddingScopeValue(false);
  });
  connect(add_, &QAbstractButton::clicked, this, [this] {
    if (section_.addScopeEntry()) section_.setAddingScopeValue(false);
  });
  refresh();
}

void ScopeEntryEditor::refresh() {
  const bool allow = section_.scopeMode() == ScopeMode::allowlist;
  title_->setText(allow ? qt::localized("添加授权范围") : qt::localized("添加绕过范围"));
  field_->setPlaceholderText(allow ? qt::localized("域名、IP 或网段，例如 api.example.com、192.168.1.1")
                                   : qt::localized("绕过域名、IP 或网段，例如 metrics.example.com、10.0.0.0/8"));
  setNimbraAccessibleName(this, title_->text());
  setNimbraAccessibleName(field_, title_->text());
  if (field_->text() != section_.newScopeValue()) field_->setText(section_.newScopeValue());
  cancel_->setText(qt::localized("取消"));
  add_->setText(qt::localized("添加"));
  const auto validation = section_.currentValidation();
  hint_->setText(validation.message);
  switch (validation.state) {
    case ScopeEntryValidationState::prompt:
      hintSymbol_->setSymbol("info.circle");
      hintSymbol_->setColorRole(&NimbraPalette::secondaryText);
      hint_->setColorRole(&NimbraPalette::secondaryText);
      break;
    case ScopeEntryValidationState::valid:
      hintSymbol_->setSymbol("checkmark.circle.fill");
      hintSymbol_->setColorRole(nimbraFixedColor(nimbraDeepGreen()));
      hint_->setColorRole(nimbraFixedColor(nimbraDeepGreen()));
      break;
    case ScopeEntryValidationState::invalid:
      hintSymbol_->setSymbol("exclamationmark.circle.fill");
      hintSymbol_->setColorRole(nimbraFixedColor(nimbraCoral()));
      hint_->setColorRole(nimbraFixedColor(nimbraCoral()));
      break;
  }
  add_->setEnabled(validation.value.has_value());
  adjustSize();
}

QString ScopeEntryEditor::hintText() const { return hint_->text(); }
std::string ScopeEntryEditor::hintSymbol() const { return hintSymbol_->symbol(); }

void ScopeEntryEditor::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const NimbraPalette palette = NimbraPalette::current();
  painter.fillRect(rect(), palette.isDark() ? srgb(0.105, 0.137, 0.112) : QColor(Qt::white));
  painter.setPen(palette.border());
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ScopeEntryEditor::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A click outside closes the popup: the editor is no longer open, its text stays.
  if (section_.isAddingScopeValue()) section_.setAddingScopeValue(false);
}

// --- Section ---

ScopeSection::ScopeSection(NimbraAppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  title_ = new NimbraLabel(QString(), 16, QFont::DemiBold, &NimbraPalette::primaryText, this);
  column->addWidget(title_);
  switch_ = new ScopeModeSwitch(this);
  column->addWidget(switch_);
  connect(switch_, &ScopeModeSwitch::modeChosen, this, &ScopeSection::selectScopeMode);

  auto* card = new NimbraCard(this, 8, false);
  card->setFixedHeight(104);
  auto* cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(0, 0, 0, 0);
  cardColumn->setSpacing(0);
  auto* header = new ScopeHeaderBand(card);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(12, 0, 12, 0);
  headerRow->setSpacing(12);
  typeHeader_ = new NimbraLabel(QString(), 10, QFont::Medium, &NimbraPalette::secondaryText, header);
  typeHeader_->setFixedWidth(kTypeColumn);
  entryHeader_ = new NimbraLabel(QString(), 10, QFont::Medium, &NimbraPalette::secondaryText, header);
  actionHeader_ = new NimbraLabel(QString(), 10, QFont::Medium, &NimbraPalette::secondaryText, header);
  actionHeader_->setFixedWidth(kActionColumn);
  actionHeader_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  headerRow->addWidget(typeHeader_);
  headerRow->addWidget(entryHeader_, 1);
  headerRow->addWidget(actionHeader_);
  cardColumn->addWidget(header);
  empty_ = new NimbraLabel(QString(), 12, QFont::Normal, &NimbraPalette::secondaryText, card);
  empty_->setAlignment(Qt::AlignCenter);
  cardColumn->addWidget(empty_, 1);
  scroll_ = new QScrollArea(card);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  rows_ = new QWidget(scroll_);
  rows_->setAutoFillBackground(false);
  rowsLayout_ = new QVBoxLayout(rows_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(0);
  rowsLayout_->addStretch(1);
  scroll_->setWidget(rows_);
  rows_->setAutoFillBackground(false);
  cardColumn->addWidget(scroll_, 1);
  column->addWidget(card);
  column->addStretch(1);

  auto* addArea = new QVBoxLayout();
  addArea->setSpacing(4);
  addButton_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), this);
  addButton_->setTint(nimbraDeepGreen());
  addButton_->setSymbol("plus");
  addButton_->setFixedHeight(32);
  addArea->addWidget(addButton_, 0, Qt::AlignLeft);
  auto* noteRow = new QHBoxLayout();
  noteRow->setSpacing(6);
  noteRow->addWidget(new NimbraSymbolView("info.circle", 12, &NimbraPalette::secondaryText, this));
  note_ = new NimbraLabel(QString(), 12, QFont::Normal, &NimbraPalette::secondaryText, this);
  note_->setSingleLineFit(0.85);
  noteRow->addWidget(note_, 1);
  auto* noteHolder = new QWidget(this);
  noteHolder->setFixedHeight(32);
  noteHolder->setLayout(noteRow);
  noteRow->setContentsMargins(0, 0, 0, 0);
  addArea->addWidget(noteHolder);
  column->addLayout(addArea);

  editor_ = new ScopeEntryEditor(*this);
  editor_->hide();
  connect(addButton_, &QAbstractButton::clicked, this, [this] { setAddingScopeValue(true); });

  connect(&model_, &NimbraAppModel::mitmAllowlistChanged, this, &ScopeSection::refresh);
  connect(&model_, &NimbraAppModel::mitmBypassListChanged, this, &ScopeSection::refresh);
  connect(&model_, &NimbraAppModel::appliedInterfaceLanguageChanged, this, &ScopeSection::refresh);
  refresh();
}

ScopeSection::~ScopeSection() {
  // The popup is a child; it goes first so its hiding never reaches a section being torn down.
  adding_ = false;
  delete editor_;
}

QStringList ScopeSection::currentScopeList() const {
  return mode_ == ScopeMode::allowlist ? model_.mitmAllowlist() : model_.mitmBypassList();
}

ScopeEntryValidation ScopeSection::currentValidation() const {
  return ScopeEntryValidator(mode_, currentScopeList()).validateScopeEntry(newValue_);
}

void ScopeSection::selectScopeMode(ScopeMode mode) {
  mode_ = mode;
  newValue_.clear();
  refresh();
}

void ScopeSection::setNewScopeValue(const QString& text) {
  newValue_ = text;
  editor_->refresh();
}

void ScopeSection::setAddingScopeValue(bool adding) {
  if (adding_ == adding) return;
  adding_ = adding;
  if (adding) {
    editor_->refresh();
    editor_->adjustSize();
    // Under the button, or above it near the bottom of the screen.
    placeNimbraPopup(editor_, addButton_, NimbraPopupSide::below, NimbraPopupAlignment::leading, 4);
    editor_->show();
    editor_->field()->setFocus();
  } else if (editor_->isVisible()) {
    editor_->hide();
  }
}

bool ScopeSection::addScopeEntry() {
  const auto validation = currentValidation();
  if (!validation.value) return false;
  QStringList list = currentScopeList();
  list.append(*validation.value);
  newValue_.clear();
  storeList(mode_, std::move(list));
  editor_->refresh();
  return true;
}

void ScopeSection::storeList(ScopeMode mode, QStringList list) {
  if (mode == ScopeMode::allowlist) {
    model_.setMitmAllowlist(std::move(list));
  } else {
    model_.setMitmBypassList(std::move(list));
  }
  model_.saveCaptureSettings();
}

void ScopeSection::requestScopeDeletion(int index, const QString& value) {
  pending_ = PendingScopeDeletion{mode_, index, value};
  showDeletionAlert();
}

void ScopeSection::confirmScopeDeletion() {
  if (!pending_) return;
  const PendingScopeDeletion pending = *pending_;
  QStringList list = pending.mode == ScopeMode::allowlist ? model_.mitmAllowlist() : model_.mitmBypassList();
  if (pending.index >= 0 && pending.index < list.size() && list[pending.index] == pending.value) {
    list.removeAt(pending.index);
  }
  pending_.reset();
  storeList(pending.mode, std::move(list));
}

void ScopeSection::cancelScopeDeletion() { pending_.reset(); }

void ScopeSection::showDeletionAlert() {
  if (!pending_) return;
  if (alert_) alert_->close();
  auto* alert = new QMessageBox(this);
  closeNimbraDialogWhenDone(alert);
  alert->setIcon(QMessageBox::Warning);
  alert->setTextFormat(Qt::PlainText);
  const QString title = qt::localizedFormat("删除%@规则？", scopeModeTitle(pending_->mode));
  alert->setWindowTitle(title);
  alert->setText(title);
  alert->setInformativeText(qt::localizedFormat("确定删除“%@”吗？删除后将立即更新抓包配置。", pending_->value));
  auto* cancel = alert->addButton(qt::localized("取消"), QMessageBox::RejectRole);
  auto* remove = alert->addButton(qt::localized("删除"), QMessageBox::DestructiveRole);
  // A destructive question: Return must not delete.
  alert->setDefaultButton(cancel);
  alert->setEscapeButton(cancel);
  alert->setWindowModality(Qt::WindowModal);
  connect(alert, &QDialog::finished, this, [this, alert, remove] {
    if (alert->clickedButton() == remove) {
      confirmScopeDeletion();
    } else {
      cancelScopeDeletion();
    }
  });
  alert_ = alert;
  alert->open();
}

void ScopeSection::refresh() {
  title_->setText(qt::localized("授权范围"));
  setNimbraAccessibleName(scroll_, title_->text());
  switch_->setSelected(mode_);
  switch_->refreshTexts();
  typeHeader_->setText(qt::localized("类型"));
  entryHeader_->setText(qt::localized("域名 / 网段"));
  actionHeader_->setText(qt::localized("操作"));
  empty_->setText(qt::localizedFormat("尚未添加%@规则", scopeModeTitle(mode_)));
  addButton_->setText(mode_ == ScopeMode::allowlist ? qt::localized("添加域名、IP 或网段")
                                                    : qt::localized("添加绕过域名、IP 或网段"));
  note_->setText(qt::localized("不在授权范围内的 HTTPS 流量只记录连接元数据"));
  rebuildRows();
  editor_->refresh();
}

// Rows stand for places in the list: row i shows entry i, as the list is kept. A change of the
// list shows the entries in the rows that stand, so the delete button the keyboard came from (an
// alert opened from it, answered) stays the same control and now stands for the entry that moved
// up into its place. Only rows past the end of the list go.
void ScopeSection::rebuildRows() {
  const QStringList list = currentScopeList();
  while (rowWidgets_.size() > static_cast<std::size_t>(list.size())) {
    QWidget* row = rowWidgets_.back();
    rowWidgets_.pop_back();
    // The keyboard (or the control the window gives it back to once an alert closes) goes to the
    // row now last, or, with no entry left, to the add button, before the row leaves.
    QWidget* kept = row->window()->focusWidget();
    if (kept && row->isAncestorOf(kept)) {
      QWidget* next = rowWidgets_.empty() ? static_cast<QWidget*>(addButton_)
                                          : rowWidgets_.back()->findChild<NimbraCircleButton*>();
      next->setFocus(Qt::OtherFocusReason);
    }
    rowsLayout_->removeWidget(row);
    setNimbraPartGoing(row);
    row->hide();
    deleteNimbraPartLater(row);
  }
  empty_->setVisible(list.isEmpty());
  scroll_->setVisible(!list.isEmpty());
  for (int index = 0; index < list.size(); ++index) {
    if (static_cast<std::size_t>(index) >= rowWidgets_.size()) addRow();
    QWidget* row = rowWidgets_[static_cast<std::size_t>(index)];
    const QString& entry = list[index];
    row->findChild<NimbraBadge*>()->setTitle(scopeEntryKind(entry));
    row->findChild<NimbraLabel*>()->setText(entry);
    row->findChild<NimbraCircleButton*>()->setLabel(qt::localized("删除") + u' ' + entry);
  }
}

void ScopeSection::addRow() {
  auto* row = new ScopeRow(rows_);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 0, 12, 1);
  layout->setSpacing(12);
  auto* kindHolder = new QWidget(row);
  kindHolder->setFixedWidth(kTypeColumn);
  auto* kindLayout = new QHBoxLayout(kindHolder);
  kindLayout->setContentsMargins(0, 0, 0, 0);
  auto* badge = new NimbraBadge(QString(), nimbraGreen(), kindHolder);
  kindLayout->addWidget(badge, 0, Qt::AlignLeft | Qt::AlignVCenter);
  kindLayout->addStretch(1);
  layout->addWidget(kindHolder);
  auto* text = new NimbraLabel(QString(), 11, QFont::Normal, &NimbraPalette::primaryText, row);
  text->setFont(nimbraMonospacedFont(11));
  text->setSingleLineFit(1.0);
  layout->addWidget(text, 1);
  auto* trash = new NimbraCircleButton("trash", 28, 15, row);
  trash->setSymbolColor(&NimbraPalette::secondaryText);
  auto* trashHolder = new QWidget(row);
  trashHolder->setFixedWidth(kActionColumn);
  auto* trashLayout = new QHBoxLayout(trashHolder);
  trashLayout->setContentsMargins(0, 0, 0, 0);
  trashLayout->addStretch(1);
  trashLayout->addWidget(trash);
  layout->addWidget(trashHolder);
  // The entry the row shows when pressed: its place and its text then.
  connect(trash, &QAbstractButton::clicked, this, [this, row, text] {
    const auto place = std::find(rowWidgets_.begin(), rowWidgets_.end(), row);
    if (place != rowWidgets_.end()) requestScopeDeletion(static_cast<int>(place - rowWidgets_.begin()), text->text());
  });
  rowsLayout_->insertWidget(static_cast<int>(rowWidgets_.size()), row);
  rowWidgets_.push_back(row);
}

std::vector<std::pair<QString, QString>> ScopeSection::shownRows() const {
  std::vector<std::pair<QString, QString>> rows;
  for (auto* row : rowWidgets_) {
    const auto badges = row->findChildren<NimbraBadge*>();
    const auto labels = row->findChildren<NimbraLabel*>();
    rows.emplace_back(badges.isEmpty() ? QString() : badges.front()->title(),
                      labels.isEmpty() ? QString() : labels.front()->text());
  }
  return rows;
}

QString ScopeSection::emptyText() const { return empty_->isVisible() || rowWidgets_.empty() ? empty_->text() : QString(); }

QWidget* ScopeSection::deleteButton(int row) const {
  if (row < 0 || row >= static_cast<int>(rowWidgets_.size())) return nullptr;
  return rowWidgets_[row]->findChild<NimbraCircleButton*>();
}

}  // namespace nimbra
