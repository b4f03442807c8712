#pragma once

#include <functional>

#include <QWidget>

#include "ui/kit/NimbraLegalDocument.h"
#include "ui/settings/SettingsConfirmation.h"

namespace nimbra {

class NimbraAppModel;
class SettingsFooterButtons;
class SettingsLegalDocumentsCard;
class SettingsSwitchRow;

// The privacy category: HTTPS decryption and the hiding of decrypted bodies, which are locked
// while a capture runs; the legal documents; the local-data note and the footer.
class PrivacySettingsSection : public QWidget {
  Q_OBJECT

 public:
  PrivacySettingsSection(NimbraAppModel& model, std::function<void(SettingsConfirmation)> requestConfirmation,
                         std::function<void(NimbraLegalDocument)> requestLegalDocument, QWidget* parent);

  SettingsSwitchRow* decryptionRow() const { return decryption_; }
  SettingsSwitchRow* redactionRow() const { return redaction_; }
  SettingsLegalDocumentsCard* legalCard() const { return legal_; }
  SettingsFooterButtons* footer() const { return footer_; }

 private:
  void refresh();

  NimbraAppModel& model_;
  SettingsSwitchRow* decryption_;
  SettingsSwitchRow* redaction_;
  SettingsLegalDocumentsCard* legal_;
  SettingsFooterButtons* footer_;
};

}  // namespace nimbra
