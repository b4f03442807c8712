#pragma once

#include <functional>

#include <QWidget>

#include "ui/settings/SettingsConfirmation.h"

class QComboBox;

namespace nimbra {

class NimbraAppModel;
class SettingsFooterButtons;
class SettingsRow;

// The appearance and language category: the colour mode and the interface language. A choice
// changes only the model; the window changes after the settings are applied.
class AppearanceSettingsSection : public QWidget {
  Q_OBJECT

 public:
  AppearanceSettingsSection(NimbraAppModel& model, std::function<void(SettingsConfirmation)> requestConfirmation,
                            QWidget* parent);

  QComboBox* appearancePicker() const { return appearance_; }
  QComboBox* languagePicker() const { return language_; }
  SettingsRow* appearanceRow() const { return appearanceRow_; }
  SettingsRow* languageRow() const { return languageRow_; }
  SettingsFooterButtons* footer() const { return footer_; }

 private:
  void refresh();

  NimbraAppModel& model_;
  SettingsRow* appearanceRow_;
  SettingsRow* languageRow_;
  QComboBox* appearance_;
  QComboBox* language_;
  SettingsFooterButtons* footer_;
};

}  // namespace nimbra
