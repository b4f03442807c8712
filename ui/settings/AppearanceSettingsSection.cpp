#include "ui/settings/AppearanceSettingsSection.h"

#include <QComboBox>
#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "ui/settings/SettingsRows.h"

namespace nimbra {

namespace {

QString appearanceTitle(AppAppearance appearance) {
  switch (appearance) {
    case AppAppearance::system: return qt::localized("跟随系统");
    case AppAppearance::light: return qt::localized("浅色");
    case AppAppearance::dark: return qt::localized("深色");
  }
  return qt::localized("跟随系统");
}

// Every language but Simplified Chinese is named in its own script, whatever the interface
// language.
QString languageTitle(AppInterfaceLanguage language) {
  switch (language) {
    case AppInterfaceLanguage::simplifiedChinese: return qt::localized("简体中文");
    case AppInterfaceLanguage::english: return QStringLiteral("English");
    case AppInterfaceLanguage::japanese: return QStringLiteral("日本語");
    case AppInterfaceLanguage::korean: return QStringLiteral("한국어");
  }
  return qt::localized("简体中文");
}

}  // namespace

AppearanceSettingsSection::AppearanceSettingsSection(NimbraAppModel& model,
                                                     std::function<void(SettingsConfirmation)> requestConfirmation,
                                                     QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* column = makeSettingsSectionColumn(this, qt::localized("外观与语言"), qt::localized("亮色和暗色使用同一套动态界面"));

  auto* card = new SettingsGroupCard(qt::localized("外观"), this);
  appearanceRow_ = new SettingsRow(qt::localized("颜色模式"), qt::localized("可跟随系统，也可手动固定"),
                                   SettingsRow::Style{13, 3, 52, true, 3}, card);
  appearance_ = makeSettingsPicker(qt::localized("颜色模式"), appearanceRow_);
  for (const auto appearance : kAllAppAppearances) {
    appearance_->addItem(appearanceTitle(appearance), static_cast<int>(appearance));
  }
  appearanceRow_->setTrailing(appearance_);
  card->rows()->addWidget(appearanceRow_);
  card->rows()->addWidget(new SettingsRowDivider(card));
  languageRow_ = new SettingsRow(qt::localized("界面语言"), qt::localized("默认简体中文；点击应用后立即生效，无需重启"),
                                 SettingsRow::Style{13, 3, 52, true, 10}, card);
  language_ = makeSettingsPicker(qt::localized("界面语言"), languageRow_);
  for (const auto language : kAllAppInterfaceLanguages) {
    language_->addItem(languageTitle(language), static_cast<int>(language));
  }
  languageRow_->setTrailing(language_);
  card->rows()->addWidget(languageRow_);
  column->addWidget(card);

  footer_ = new SettingsFooterButtons(std::move(requestConfirmation), this);
  column->addWidget(footer_);

  connect(appearance_, &QComboBox::activated, this, [this](int index) {
    model_.setAppearance(static_cast<AppAppearance>(appearance_->itemData(index).toInt()));
  });
  connect(language_, &QComboBox::activated, this, [this](int index) {
    model_.setInterfaceLanguage(static_cast<AppInterfaceLanguage>(language_->itemData(index).toInt()));
  });
  connect(&model_, &NimbraAppModel::appearanceChanged, this, &AppearanceSettingsSection::refresh);
  connect(&model_, &NimbraAppModel::interfaceLanguageChanged, this, &AppearanceSettingsSection::refresh);
  refresh();
}

void AppearanceSettingsSection::refresh() {
  appearance_->setCurrentIndex(appearance_->findData(static_cast<int>(model_.appearance())));
  language_->setCurrentIndex(language_->findData(static_cast<int>(model_.interfaceLanguage())));
}

}  // namespace nimbra
