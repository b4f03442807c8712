#include "ui/settings/GeneralSettingsSection.h"

#include <QComboBox>
#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "ui/settings/SettingsRows.h"

namespace nimbra {

GeneralSettingsSection::GeneralSettingsSection(NimbraAppModel& model,
                                               std::function<void(SettingsConfirmation)> requestConfirmation,
                                               QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* column = makeSettingsSectionColumn(this, qt::localized("通用设置"), qt::localized("管理抓包内容与运行行为"), 8);

  auto* content = new SettingsGroupCard(qt::localized("记录内容"), this);
  auto* recordRow = new SettingsRow(qt::localized("记录模式"), qt::localized("头部模式下每个方向最多保留 1 KB"),
                                    SettingsRow::Style{13, 2, 36, true, 3}, content);
  recordMode_ = makeSettingsPicker(qt::localized("记录模式"), recordRow);
  recordMode_->addItem(qt::localized("完整记录"), false);
  recordMode_->addItem(qt::localized("头部模式"), true);
  recordRow->setTrailing(recordMode_);
  content->rows()->addWidget(recordRow);
  content->rows()->addWidget(new SettingsRowDivider(content));
  rotation_ = new SettingsSwitchRow(qt::localized("达到上限后循环覆盖"), qt::localized("文件达到限制时从头重新写入"), content);
  content->rows()->addWidget(rotation_);
  column->addWidget(content);

  auto* running = new SettingsGroupCard(qt::localized("运行"), this);
  desktopProxy_ = new SettingsSwitchRow(qt::localized("开始抓包时自动将桌面代理指向 Nimbra Zorve"),
                                        qt::localized("停止抓包后恢复原来的代理设置"), running);
  running->rows()->addWidget(desktopProxy_);
  running->rows()->addWidget(new SettingsRowDivider(running));
  menuBar_ = new SettingsSwitchRow(qt::localized("在菜单栏显示抓包状态"), running);
  running->rows()->addWidget(menuBar_);
  column->addWidget(running);

  column->addWidget(new SettingsLocalDataNotice(this));
  footer_ = new SettingsFooterButtons(std::move(requestConfirmation), this);
  column->addWidget(footer_);

  connect(recordMode_, &QComboBox::activated, this,
          [this](int index) { model_.setHeaderOnlyCapture(recordMode_->itemData(index).toBool()); });
  connect(rotation_, &SettingsSwitchRow::userToggled, this, [this](bool on) { model_.setRotateCaptureFiles(on); });
  connect(desktopProxy_, &SettingsSwitchRow::userToggled, this, [this](bool on) { model_.setEnableMacOSProxy(on); });
  connect(menuBar_, &SettingsSwitchRow::userToggled, this, [this](bool on) { model_.setMenuBarStatus(on); });
  for (auto signal : {&NimbraAppModel::headerOnlyCaptureChanged, &NimbraAppModel::rotateCaptureFilesChanged,
                      &NimbraAppModel::enableMacOSProxyChanged, &NimbraAppModel::menuBarStatusChanged}) {
    connect(&model_, signal, this, &GeneralSettingsSection::refresh);
  }
  refresh();
}

void GeneralSettingsSection::refresh() {
  recordMode_->setCurrentIndex(model_.headerOnlyCapture() ? 1 : 0);
  rotation_->lockableSwitch()->setChecked(model_.rotateCaptureFiles());
  menuBar_->lockableSwitch()->setChecked(model_.menuBarStatus());

  // Where the desktop proxy cannot be changed the switch shows off, whatever was stored, and says
  // why instead of its usual caption.
  const std::optional<QString> lockReason = model_.desktopProxyLockReason();
  desktopProxy_->lockableSwitch()->setChecked(!lockReason && model_.enableMacOSProxy());
  if (!lockReason) {
    desktopProxy_->setCaption(qt::localized("停止抓包后恢复原来的代理设置"));
    desktopProxy_->lockableSwitch()->setLocked(false);
  } else {
    desktopProxy_->setCaption(*lockReason);
    desktopProxy_->lockableSwitch()->setLocked(true, qt::localized("不可更改"), *lockReason);
  }
}

}  // namespace nimbra
