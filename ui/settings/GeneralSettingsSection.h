#pragma once

#include <functional>

#include <QWidget>

#include "ui/settings/SettingsConfirmation.h"

class QComboBox;

namespace nimbra {

class NimbraAppModel;
class SettingsFooterButtons;
class SettingsSwitchRow;

// The general category: the record mode and rotation, the desktop proxy switch and the tray
// status, the local-data note and the footer. The controls write the model at once; the values
// reach the store only when the settings are applied (or capture starts).
class GeneralSettingsSection : public QWidget {
  Q_OBJECT

 public:
  GeneralSettingsSection(NimbraAppModel& model, std::function<void(SettingsConfirmation)> requestConfirmation,
                         QWidget* parent);

  QComboBox* recordModePicker() const { return recordMode_; }
  SettingsSwitchRow* rotationRow() const { return rotation_; }
  SettingsSwitchRow* desktopProxyRow() const { return desktopProxy_; }
  SettingsSwitchRow* menuBarRow() const { return menuBar_; }
  SettingsFooterButtons* footer() const { return footer_; }

 private:
  void refresh();

  NimbraAppModel& model_;
  QComboBox* recordMode_;
  SettingsSwitchRow* rotation_;
  SettingsSwitchRow* desktopProxy_;
  SettingsSwitchRow* menuBar_;
  SettingsFooterButtons* footer_;
};

}  // namespace nimbra
