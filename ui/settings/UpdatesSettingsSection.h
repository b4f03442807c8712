#pragma once

#include <QWidget>

namespace nimbra {

class NimbraButton;
class NimbraParagraph;
class NimbraUpdater;
class SettingsGroupCard;
class SettingsSwitchRow;

// The updates category (direct-download edition only): the two automatic-update options, which
// go to the updater at once (not through apply), a status line and the check button. Without a
// configured updater the options are disabled and the line says why.
class UpdatesSettingsSection : public QWidget {
  Q_OBJECT

 public:
  UpdatesSettingsSection(NimbraUpdater& updater, QWidget* parent);

  SettingsGroupCard* optionsCard() const { return options_; }
  SettingsSwitchRow* automaticChecksRow() const { return checks_; }
  SettingsSwitchRow* automaticInstallsRow() const { return installs_; }
  NimbraParagraph* statusLine() const { return status_; }
  NimbraButton* checkButton() const { return check_; }

 private:
  void refresh();

  NimbraUpdater& updater_;
  SettingsGroupCard* options_;
  SettingsSwitchRow* checks_;
  SettingsSwitchRow* installs_;
  NimbraParagraph* status_;
  NimbraButton* check_;
};

}  // namespace nimbra
