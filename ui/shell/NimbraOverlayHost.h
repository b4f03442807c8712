#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QPointer>

#include "ui/kit/NimbraKeyRepeat.h"
#include "ui/kit/NimbraPageContext.h"
#include "ui/shell/NimbraOverlayTable.h"

namespace nimbra {

class NimbraAppModel;
class NimbraConfirmationOverlay;
class NimbraOverlay;
class Scheduler;

// Every modal layer of the main window: the three kinds of confirmation pages ask for, the rules
// import guide, the desktop proxy guides, the legal documents, the first-start consent, and the
// notice that shows the model's messages above everything. Pages never show a layer themselves:
// they ask through NimbraPageHost; the host keeps at most one pending request of each kind,
// shows its overlay, and after a confirm closes it and acts a fraction of a second later through
// the scheduler (0.18 s for export and settings, 0.17 s for certificates plus 0.08 s before a
// follow-up, 0.12 s for the rules import). Nothing scheduled is ever cancelled. A confirmed
// settings confirmation keeps the keyboard until its action has run, which may build the page
// beneath anew.
//
// Overlays are stacked in a fixed order; while the notice is up, everything beneath it is
// disabled. One key filter sends Return/Enter (when the overlay has a default action; else it
// presses the focused button) and Esc to the topmost interactive overlay; every other key, and
// the focus, stay inside the topmost overlay (NimbraModalLayer).
class NimbraOverlayHost final : public NimbraPageHost {
  Q_OBJECT

 public:
  enum class Layer { captureExport, proxySetupGuide, proxyStopGuide, settings, certificate, rulesImport, legalDocument, consent };

  static constexpr std::chrono::milliseconds kFade{160};
  static constexpr std::chrono::milliseconds kNoticeFade{180};
  static constexpr std::chrono::milliseconds kConsentFade{200};
  static constexpr std::chrono::milliseconds kExportActionDelay{180};
  static constexpr std::chrono::milliseconds kSettingsActionDelay{180};
  static constexpr std::chrono::milliseconds kCertificateActionDelay{170};
  static constexpr std::chrono::milliseconds kFollowUpDelay{80};
  static constexpr std::chrono::milliseconds kImportActionDelay{120};

  // Overlays other than the notice live in `lowerLayer` (above the window's content); the notice
  // lives in `noticeLayer`, which holds the lower layer.
  NimbraOverlayHost(NimbraAppModel& model, Scheduler& scheduler, QWidget* lowerLayer, QWidget* noticeLayer,
                    NimbraOverlayTable table, QObject* parent);
  ~NimbraOverlayHost() override;

  // --- What pages ask for ---
  void requestExportConfirmation(std::shared_ptr<const NimbraConfirmationContent> content,
                                 std::function<void()> action) override;
  void requestSettingsConfirmation(NimbraConfirmationRequest request) override;
  void requestCertificateConfirmation(NimbraConfirmationRequest request) override;
  void requestImportGuide(std::function<void()> action) override;
  void requestLegalDocument(NimbraLegalDocument document) override;
  int rulesPageToastSignal() const override { return rulesPageToastSignal_; }
  void raiseRulesPageToastSignal();

  // --- Answers (what the overlays' buttons run) ---
  void dismissCaptureExportConfirmation();
  void confirmCaptureExport();
  void cancelSettingsConfirmation();
  void confirmSettingsConfirmation();
  void cancelCertificateConfirmation();
  void confirmCertificateConfirmation();
  void cancelRulesImportGuide();
  void continueRulesImportGuide();
  void dismissLegalDocument();
  void acceptInitialLegalConsent();
  void dismissNotice();

  // At the window's first appearance: with the consent on record (or no consent overlay to ask
  // with) `startModel` runs at once; otherwise the consent overlay is shown and `startModel`
  // runs once the user accepts.
  void startAfterConsent(std::function<void()> startModel);

  // --- State, for the root view and tests ---
  NimbraOverlay* overlay(Layer layer) const;
  NimbraConfirmationOverlay* notice() const;
  bool isConsentPresented() const { return consentPresented_; }
  std::optional<NimbraLegalDocument> presentedLegalDocument() const { return legalDocument_; }
  // The overlay Return and Esc go to now: the notice when it is up, else the highest interactive
  // one; none when no overlay takes keys.
  NimbraOverlay* topmostInteractiveOverlay() const;
  // Reads every shown confirmation's texts again (the interface language changed).
  void refreshTexts();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  NimbraConfirmationOverlay* makeConfirmation(std::shared_ptr<const NimbraConfirmationContent> content,
                                              std::function<void()> onCancel, std::function<void()> onConfirm);
  void show(NimbraOverlay* overlay, std::chrono::milliseconds fade);
  void close(QPointer<NimbraOverlay>& overlay, std::chrono::milliseconds fade);
  void presentCertificate(NimbraConfirmationRequest request);
  void runLater(std::chrono::milliseconds delay, std::function<std::optional<NimbraConfirmationRequest>()> perform,
                void (NimbraOverlayHost::*followUp)(NimbraConfirmationRequest));
  void syncProxyGuides();
  void syncLegalDocument();
  void syncNotice();
  void stack();
  void fitToParents();

  NimbraAppModel& model_;
  Scheduler& scheduler_;
  QWidget* lowerLayer_;
  QWidget* noticeLayer_;
  NimbraOverlayTable table_;

  QPointer<NimbraOverlay> exportOverlay_;
  std::function<void()> exportAction_;
  QPointer<NimbraOverlay> settingsOverlay_;
  std::optional<NimbraConfirmationRequest> settingsRequest_;
  QPointer<NimbraOverlay> certificateOverlay_;
  std::optional<NimbraConfirmationRequest> certificateRequest_;
  QPointer<NimbraOverlay> rulesImportOverlay_;
  std::function<void()> rulesImportAction_;
  QPointer<NimbraOverlay> setupGuide_;
  QPointer<NimbraOverlay> stopGuide_;
  std::optional<NimbraLegalDocument> legalDocument_;
  QPointer<NimbraOverlay> legalOverlay_;
  bool consentPresented_ = false;
  QPointer<NimbraOverlay> consentOverlay_;
  std::function<void()> startModel_;
  QPointer<NimbraConfirmationOverlay> notice_;
  QString noticeMessage_;
  int rulesPageToastSignal_ = 0;
  // Return and Escape held down answer one overlay only.
  NimbraKeyRepeat answerKeys_;
};

}  // namespace nimbra
