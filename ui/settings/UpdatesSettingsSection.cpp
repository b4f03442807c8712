#include "ui/settings/UpdatesSettingsSection.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/NimbraUpdater.h"
#include "app/QtLocalized.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/settings/SettingsRows.h"

namespace nimbra {

UpdatesSettingsSection::UpdatesSettingsSection(NimbraUpdater& updater, QWidget* parent)
    : QWidget(parent), updater_(updater) {
  auto* column = makeSettingsSectionColumn(this, qt::localized("软件更新"),
                                           qt::localized("官网版自动更新，安装前会停止抓包并清理系统代理"));

  options_ = new SettingsGroupCard(qt::localized("自动更新"), this);
  checks_ = new SettingsSwitchRow(qt::localized("自动检查更新"), options_);
  installs_ = new SettingsSwitchRow(qt::localized("自动下载并安装更新"), options_);
  options_->rows()->addWidget(checks_);
  options_->rows()->addWidget(new SettingsRowDivider(options_));
  options_->rows()->addWidget(installs_);
  column->addWidget(options_);

  status_ = new NimbraParagraph(QString(), 12, QFont::Normal, &NimbraPalette::secondaryText, this);
  column->addWidget(status_);

  auto* buttonRow = new QHBoxLayout;
  check_ = new NimbraButton(NimbraButton::Kind::secondary, qt::localized("检查更新…"), this);
  check_->setTint(nimbraDeepGreen());
  buttonRow->addWidget(check_);
  buttonRow->addStretch(1);
  column->addLayout(buttonRow);

  // The switches hand the new value to the updater only; they follow its mirrored values, which
  // come back one main-loop turn later. A turn after that the section reads them again, so a
  // change the updater did not take never stays on screen.
  connect(checks_, &SettingsSwitchRow::userToggled, this, [this](bool on) {
    if (auto* controller = updater_.controller()) controller->setAutomaticallyChecksForUpdates(on);
    QTimer::singleShot(0, this, &UpdatesSettingsSection::refresh);
  });
  connect(installs_, &SettingsSwitchRow::userToggled, this, [this](bool on) {
    if (auto* controller = updater_.controller()) controller->setAutomaticallyDownloadsUpdates(on);
    QTimer::singleShot(0, this, &UpdatesSettingsSection::refresh);
  });
  connect(check_, &NimbraButton::clicked, this, [this] { updater_.checkForUpdates(); });
  connect(&updater_, &NimbraUpdater::changed, this, &UpdatesSettingsSection::refresh);
  refresh();
}

void UpdatesSettingsSection::refresh() {
  options_->setEnabled(updater_.isConfigured());
  checks_->lockableSwitch()->setChecked(updater_.automaticallyChecks());
  installs_->lockableSwitch()->setChecked(updater_.automaticallyInstalls());
  status_->setText(updater_.isConfigured()
                       ? qt::localized("更新选项立即保存。后台下载后在退出时安装，不会因下载而中断抓包。")
                       : qt::localized("更新服务尚未配置，需填写更新清单地址和签名公钥后启用。"));
  check_->setEnabled(updater_.canCheckForUpdates());
}

}  // namespace nimbra
