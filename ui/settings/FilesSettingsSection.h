#pragma once

#include <functional>

#include <QWidget>

class QLabel;

#include "ui/settings/SettingsConfirmation.h"

namespace nimbra {

class NimbraAppModel;
class NimbraButton;
class SettingsFooterButtons;
class SettingsStepper;

// The files category: the capture file's size limit (steps of 10 between 1 and 4096 MB), the
// export of the capture file, and the footer.
class FilesSettingsSection : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::int64_t kMinimumLimitMB = 1;
  static constexpr std::int64_t kLimitStepMB = 10;
  static constexpr std::int64_t kMaximumLimitMB = 4096;

  FilesSettingsSection(NimbraAppModel& model, std::function<void(SettingsConfirmation)> requestConfirmation,
                       QWidget* parent);

  SettingsStepper* limitStepper() const { return stepper_; }
  QLabel* limitLabel() const { return value_; }
  NimbraButton* exportButton() const { return export_; }
  SettingsFooterButtons* footer() const { return footer_; }

 private:
  void refresh();

  NimbraAppModel& model_;
  QLabel* value_;
  SettingsStepper* stepper_;
  NimbraButton* export_;
  SettingsFooterButtons* footer_;
};

}  // namespace nimbra
