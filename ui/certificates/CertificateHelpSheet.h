#pragma once

#include <vector>

#include <QWidget>

namespace nimbra {

class CertificateView;
class NimbraButton;
class NimbraCircleButton;
class NimbraAppModel;

// The HTTPS decryption help: four numbered steps from generating the root to switching
// decryption on, a note on permissions and privacy, and shortcuts to the keyring manager and
// the trust check. It keeps no state; its buttons close it through the page.
class CertificateHelpSheet : public QWidget {
  Q_OBJECT

 public:
  CertificateHelpSheet(CertificateView& page, NimbraAppModel& model, QWidget* parent);

  NimbraCircleButton* closeButton() const { return close_; }
  NimbraButton* keychainButton() const { return keychain_; }
  NimbraButton* checkButton() const { return check_; }
  NimbraButton* doneButton() const { return done_; }
  // Every text the sheet shows, in order (for tests).
  QStringList texts() const;

 private:
  NimbraCircleButton* close_ = nullptr;
  NimbraButton* keychain_ = nullptr;
  NimbraButton* check_ = nullptr;
  NimbraButton* done_ = nullptr;
};

}  // namespace nimbra
