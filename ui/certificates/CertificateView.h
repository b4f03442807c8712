#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/certificates/CertificateConfirmation.h"
#include "ui/kit/NimbraPageContext.h"

class QGraphicsOpacityEffect;
class QProgressBar;
class QScrollArea;

namespace nimbra {

class CertificateChip;
class CertificateHelpSheet;
class CertificateManagerSheet;
class CertificateSheetFrame;
class CertificateStoreNotice;
class NimbraButton;
class NimbraLabel;
class NimbraParagraph;
class NimbraSwitch;
class NimbraSymbolView;
class NumberDisc;
class ScopeSection;

// The certificates page: the root certificate authority's card, the HTTPS decryption switch
// (locked while capture runs), the trust steps, the decryption scope lists and the privacy card,
// with the help sheet and the certificate and key manager over it. Every operation on the root
// or the trust stores, and turning decryption on, goes through a confirmation of the window;
// the trust check when the page comes on screen and turning decryption off do not.
class CertificateView : public QWidget {
  Q_OBJECT

 public:
  CertificateView(const NimbraPageContext& context, QWidget* parent);
  ~CertificateView() override;

  bool isShowingHelp() const { return showingHelp_; }
  void setShowingHelp(bool showing);
  bool isShowingManager() const { return showingManager_; }
  void setShowingManager(bool showing);
  // Close the sheet first; the confirmation (or the model call) follows on a later turn of the
  // event loop, from the context the page held, so it runs even when the page is gone by then.
  void closeHelpThenRequest(CertificateConfirmation confirmation);
  void closeManagerThenRequest(CertificateConfirmation confirmation);
  void requestCertificateInstallFromManager();
  void closeManagerThenRemoveFromTrustStores();
  void requestConfirmation(CertificateConfirmation confirmation);

  // For tests and pictures.
  ScopeSection* scopeSection() const { return scope_; }
  NimbraSwitch* decryptionSwitch() const { return switch_; }
  NimbraButton* keychainButton() const { return keychainButton_; }
  NimbraButton* installButton() const { return installButton_; }
  NimbraButton* checkButton() const { return checkButton_; }
  // While a check runs: drawn faint, a press does nothing (the button keeps the keyboard).
  bool isCheckButtonBusy() const;
  NimbraButton* helpButton() const { return helpButton_; }
  NimbraButton* managerButton() const { return managerButton_; }
  CertificateChip* fileChip() const { return chip_; }
  QString captionText() const;
  QString stateLineText() const;
  struct StepView {
    QString title;
    QString detail;
    bool done = false;
  };
  StepView step(int number) const;
  // The step's row: a keyboard stop, an item of the steps' list.
  QWidget* stepRow(int number) const { return steps_[number - 1].row; }
  CertificateHelpSheet* helpSheet() const;
  CertificateManagerSheet* managerSheet() const;
  QScrollArea* scrollArea() const { return scroll_; }
  CertificateStoreNotice* storeNotice() const { return storeNotice_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void layoutColumns();
  void nameScrollRegion();
  void handleSwitchClick(bool on);
  void followUserCheck(bool checking);
  QString trustCheckResult() const;
  void announceSoon(const QString& text);

  NimbraPageContext context_;
  bool showingHelp_ = false;
  bool showingManager_ = false;
  bool checkedOnShow_ = false;
  // The keyboard is on the page's region itself (its Tab stop to scroll), not on a control inside.
  bool regionHasKeyboard_ = false;
  // A check asked for with the check button, confirmed: under way, and heard starting.
  enum class UserCheck { none, running, heardStarting };
  UserCheck userCheck_ = UserCheck::none;

  QScrollArea* scroll_ = nullptr;
  NimbraLabel* pageTitle_ = nullptr;
  NimbraButton* helpButton_ = nullptr;
  NimbraLabel* cardTitle_ = nullptr;
  CertificateChip* chip_ = nullptr;
  NimbraLabel* caption_ = nullptr;
  NimbraButton* keychainButton_ = nullptr;
  NimbraButton* installButton_ = nullptr;
  CertificateStoreNotice* storeNotice_ = nullptr;
  NimbraLabel* sectionTitle_ = nullptr;
  NimbraLabel* switchTitle_ = nullptr;
  NimbraLabel* stateLine_ = nullptr;
  NimbraSwitch* switch_ = nullptr;
  NimbraParagraph* privacyNote_ = nullptr;
  QWidget* columnsRow_ = nullptr;
  QWidget* trustCard_ = nullptr;
  QWidget* scopeCard_ = nullptr;
  NimbraLabel* trustTitle_ = nullptr;
  QWidget* stepList_ = nullptr;
  struct StepWidgets {
    QWidget* row = nullptr;
    NumberDisc* disc = nullptr;
    NimbraLabel* title = nullptr;
    NimbraLabel* detail = nullptr;
    NimbraSymbolView* state = nullptr;
    bool done = false;
  };
  StepWidgets steps_[3];
  NimbraButton* checkButton_ = nullptr;
  QGraphicsOpacityEffect* checkingDim_ = nullptr;
  // Texts to be announced at the end of this turn of the event loop, in order.
  QStringList pendingAnnouncement_;
  ScopeSection* scope_ = nullptr;
  NimbraLabel* privacyTitle_ = nullptr;
  NimbraLabel* badgeTexts_[3] = {};
  NimbraButton* managerButton_ = nullptr;
  class NimbraPageHeader* header_ = nullptr;
  QPointer<CertificateSheetFrame> helpFrame_;
  QPointer<CertificateSheetFrame> managerFrame_;
};

// Builds the page for the window's page table.
QWidget* makeCertificatesPage(const NimbraPageContext& context, QWidget* parent);

}  // namespace nimbra
