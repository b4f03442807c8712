#include "ui/settings/PrivacySettingsSection.h"

#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "ui/settings/SettingsLegalDocumentsCard.h"
#include "ui/settings/SettingsRows.h"

namespace nimbra {

PrivacySettingsSection::PrivacySettingsSection(NimbraAppModel& model,
                                               std::function<void(SettingsConfirmation)> requestConfirmation,
                                               std::function<void(NimbraLegalDocument)> requestLegalDocument,
                                               QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* column = makeSettingsSectionColumn(this, qt::localized("隐私"), qt::localized("管理 HTTPS 解密和敏感正文"));

  auto* card = new SettingsGroupCard(qt::localized("HTTPS 解密"), this);
  decryption_ = new SettingsSwitchRow(qt::localized("启用 HTTPS 解密"), QString(""), card);
  redaction_ = new SettingsSwitchRow(qt::localized("隐藏 HTTPS 解密正文"), QString(""), card);
  card->rows()->addWidget(decryption_);
  card->rows()->addWidget(new SettingsRowDivider(card));
  card->rows()->addWidget(redaction_);
  column->addWidget(card);

  legal_ = new SettingsLegalDocumentsCard(std::move(requestLegalDocument), this);
  column->addWidget(legal_);
  column->addWidget(new SettingsLocalDataNotice(this));
  footer_ = new SettingsFooterButtons(std::move(requestConfirmation), this);
  column->addWidget(footer_);

  connect(decryption_, &SettingsSwitchRow::userToggled, this, [this](bool on) { model_.setEnableMITM(on); });
  connect(redaction_, &SettingsSwitchRow::userToggled, this, [this](bool on) { model_.setRedactDecryptedPayloads(on); });
  for (auto signal : {&NimbraAppModel::statusChanged, &NimbraAppModel::enableMITMChanged,
                      &NimbraAppModel::redactDecryptedPayloadsChanged}) {
    connect(&model_, signal, this, &PrivacySettingsSection::refresh);
  }
  refresh();
}

void PrivacySettingsSection::refresh() {
  // The engine reads both values only at capture start, so they are locked while one runs.
  const bool running = model_.isCaptureRunning();
  const QString lockedCaption = qt::localized("抓包运行中不可修改，请先停止抓包");
  decryption_->setCaption(running ? lockedCaption : qt::localized("只尝试解密白名单内的授权流量"));
  redaction_->setCaption(running ? lockedCaption : qt::localized("开启后本地代理不会写入 Cookie、令牌、请求头和正文"));
  for (auto* row : {decryption_, redaction_}) {
    row->lockableSwitch()->setLocked(running, qt::localized("抓包中锁定"), qt::localized("请先停止抓包后再修改此选项"));
  }
  decryption_->lockableSwitch()->setChecked(model_.enableMITM());
  redaction_->lockableSwitch()->setChecked(model_.redactDecryptedPayloads());
}

}  // namespace nimbra
