#include "ui/settings/FilesSettingsSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraPalette.h"
#include "ui/settings/SettingsRows.h"
#include "ui/settings/SettingsStepper.h"

namespace nimbra {

namespace {

// The limit in the fixed-pitch font at 11, so the digits keep their places as they change.
class SettingsValueLabel : public QLabel {
 public:
  explicit SettingsValueLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFixedWidth(74);
    connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, &SettingsValueLabel::refresh);
    refresh();
  }

 private:
  void refresh() {
    setFont(nimbraMonospacedFont(11));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, NimbraPalette::current().primaryText());
    setPalette(palette);
  }
};

}  // namespace

FilesSettingsSection::FilesSettingsSection(NimbraAppModel& model,
                                           std::function<void(SettingsConfirmation)> requestConfirmation,
                                           QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* column = makeSettingsSectionColumn(this, qt::localized("文件"), qt::localized("管理 JSONL 会话文件限制与导出"));

  auto* card = new SettingsGroupCard(qt::localized("文件大小"), this);
  auto* limitRow = new SettingsRow(qt::localized("JSONL 上限"), QString(), SettingsRow::Style{12, 3, 34, false, 0}, card);
  auto* control = new QWidget(limitRow);
  auto* controlRow = new QHBoxLayout(control);
  controlRow->setContentsMargins(0, 0, 0, 0);
  controlRow->setSpacing(10);
  value_ = new SettingsValueLabel(control);
  stepper_ = new SettingsStepper(kMinimumLimitMB, kLimitStepMB, kMaximumLimitMB, control);
  controlRow->addWidget(value_);
  controlRow->addWidget(stepper_);
  limitRow->setTrailing(control);
  card->rows()->addWidget(limitRow);
  column->addWidget(card);

  auto* exportRow = new QHBoxLayout;
  export_ = new NimbraButton(NimbraButton::Kind::secondary, qt::localized("导出 JSONL"), this);
  export_->setTint(nimbraDeepGreen());
  exportRow->addWidget(export_);
  exportRow->addStretch(1);
  column->addLayout(exportRow);

  footer_ = new SettingsFooterButtons(std::move(requestConfirmation), this);
  column->addWidget(footer_);

  connect(stepper_, &SettingsStepper::stepped, this, [this](std::int64_t value) { model_.setJsonlLimitMB(value); });
  connect(export_, &NimbraButton::clicked, this, [this] {
    model_.exportCaptureFile(NimbraAppModel::kCaptureLogExportKind,
                             QString::fromUtf8(NimbraAppModel::kSuggestedExportFileName.data(),
                                               static_cast<qsizetype>(NimbraAppModel::kSuggestedExportFileName.size())));
  });
  connect(&model_, &NimbraAppModel::jsonlLimitMBChanged, this, &FilesSettingsSection::refresh);
  refresh();
}

void FilesSettingsSection::refresh() {
  const qint64 limit = model_.jsonlLimitMB();
  value_->setText(qt::localizedFormat("%lld MB", limit));
  setNimbraAccessibleName(value_, qt::localized("JSONL 上限") + QStringLiteral(" ") + value_->text());
  setNimbraAccessibleName(stepper_, qt::localized("JSONL 上限"));
  stepper_->setValue(limit, value_->text());
}

}  // namespace nimbra
