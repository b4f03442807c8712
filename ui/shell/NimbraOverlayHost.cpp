#include "ui/shell/NimbraOverlayHost.h"

#include <array>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "app/NimbraAppModel.h"
#include "app/Scheduler.h"
#include "ui/kit/NimbraOverlay.h"
#include "ui/shell/NimbraConfirmationOverlay.h"
#include "ui/shell/NimbraNoticeContent.h"

namespace nimbra {

NimbraOverlayHost::NimbraOverlayHost(NimbraAppModel& model, Scheduler& scheduler, QWidget* lowerLayer,
                                     QWidget* noticeLayer, NimbraOverlayTable table, QObject* parent)
    : NimbraPageHost(parent), model_(model), scheduler_(scheduler), lowerLayer_(lowerLayer), noticeLayer_(noticeLayer),
      table_(std::move(table)) {
  lowerLayer_->installEventFilter(this);
  noticeLayer_->installEventFilter(this);
  qApp->installEventFilter(this);
  connect(&model_, &NimbraAppModel::alertMessageChanged, this, &NimbraOverlayHost::syncNotice);
  connect(&model_, &NimbraAppModel::isProxySetupGuidePresentedChanged, this, &NimbraOverlayHost::syncProxyGuides);
  connect(&model_, &NimbraAppModel::isProxyStopGuidePresentedChanged, this, &NimbraOverlayHost::syncProxyGuides);
  syncProxyGuides();
  syncNotice();
}

NimbraOverlayHost::~NimbraOverlayHost() {
  if (qApp) qApp->removeEventFilter(this);
}

// --- Building and placing overlays ---

NimbraConfirmationOverlay* NimbraOverlayHost::makeConfirmation(std::shared_ptr<const NimbraConfirmationContent> content,
                                                               std::function<void()> onCancel,
                                                               std::function<void()> onConfirm) {
  return new NimbraConfirmationOverlay(std::move(content), std::move(onCancel), std::move(onConfirm), true, lowerLayer_);
}

// The overlay takes its place in the stack before it shows, so the keyboard goes into it only
// when it is the topmost one (NimbraModalLayer); one shown beneath the notice waits its turn.
void NimbraOverlayHost::show(NimbraOverlay* overlay, std::chrono::milliseconds fade) {
  overlay->setGeometry(overlay->parentWidget()->rect());
  overlay->setInteractive(true);
  stack();
  overlay->show();
  overlay->present(fade);
}

void NimbraOverlayHost::close(QPointer<NimbraOverlay>& overlay, std::chrono::milliseconds fade) {
  if (!overlay) return;
  NimbraOverlay* closing = overlay;
  overlay.clear();
  closing->dismiss(fade);
}

// Children with equal rank keep the order of this list; a later one lies above.
void NimbraOverlayHost::stack() {
  const std::array<NimbraOverlay*, 8> order = {exportOverlay_,  settingsOverlay_, certificateOverlay_,
                                               rulesImportOverlay_, setupGuide_, stopGuide_,
                                               legalOverlay_,   consentOverlay_};
  for (NimbraOverlay* overlay : order)
    if (overlay) overlay->raise();
  if (notice_) notice_->raise();
}

void NimbraOverlayHost::fitToParents() {
  for (QWidget* layer : {lowerLayer_, noticeLayer_}) {
    for (auto* overlay : layer->findChildren<NimbraOverlay*>(QString(), Qt::FindDirectChildrenOnly))
      overlay->setGeometry(layer->rect());
  }
}

NimbraOverlay* NimbraOverlayHost::overlay(Layer layer) const {
  switch (layer) {
    case Layer::captureExport: return exportOverlay_;
    case Layer::proxySetupGuide: return setupGuide_;
    case Layer::proxyStopGuide: return stopGuide_;
    case Layer::settings: return settingsOverlay_;
    case Layer::certificate: return certificateOverlay_;
    case Layer::rulesImport: return rulesImportOverlay_;
    case Layer::legalDocument: return legalOverlay_;
    case Layer::consent: return consentOverlay_;
  }
  return nullptr;
}

NimbraConfirmationOverlay* NimbraOverlayHost::notice() const { return notice_; }

NimbraOverlay* NimbraOverlayHost::topmostInteractiveOverlay() const {
  if (notice_) return notice_->isInteractive() ? notice_.data() : nullptr;
  const std::array<NimbraOverlay*, 8> fromTop = {consentOverlay_, legalOverlay_, stopGuide_, setupGuide_,
                                                 rulesImportOverlay_, certificateOverlay_, settingsOverlay_,
                                                 exportOverlay_};
  for (NimbraOverlay* overlay : fromTop)
    if (overlay && overlay->isInteractive() && !overlay->isDismissing()) return overlay;
  return nullptr;
}

void NimbraOverlayHost::refreshTexts() {
  for (QWidget* layer : {lowerLayer_, noticeLayer_}) {
    for (auto* overlay : layer->findChildren<NimbraConfirmationOverlay*>(QString(), Qt::FindDirectChildrenOnly))
      overlay->refreshTexts();
  }
}

bool NimbraOverlayHost::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == lowerLayer_ || watched == noticeLayer_) && event->type() == QEvent::Resize) {
    fitToParents();
    return false;
  }
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != noticeLayer_->window()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  const bool isEscape = key->key() == Qt::Key_Escape;
  if (!isReturn && !isEscape) return false;
  if (event->type() == QEvent::KeyRelease) {
    answerKeys_.noteRelease(*key);
    return false;
  }
  NimbraOverlay* target = topmostInteractiveOverlay();
  // Without a default action, Return is the focused button's, as Space is (NimbraButtonKeys).
  if (isReturn && target && !target->hasDefaultAction()) return false;
  // A held key must not answer the next overlay too, also when its repeats come as a release and
  // a new press.
  if (answerKeys_.isRepeat(*key)) return target != nullptr;
  if (!target) return false;
  if (isReturn) target->handleReturn();
  else target->handleEscape();
  return true;
}

// --- Export and clearing ---

void NimbraOverlayHost::requestExportConfirmation(std::shared_ptr<const NimbraConfirmationContent> content,
                                                  std::function<void()> action) {
  if (exportOverlay_) return;  // the first request and its action stay
  exportAction_ = std::move(action);
  exportOverlay_ = makeConfirmation(std::move(content), [this] { dismissCaptureExportConfirmation(); },
                                    [this] { confirmCaptureExport(); });
  show(exportOverlay_, kFade);
}

void NimbraOverlayHost::dismissCaptureExportConfirmation() {
  close(exportOverlay_, kFade);
  exportAction_ = nullptr;
}

void NimbraOverlayHost::confirmCaptureExport() {
  if (!exportOverlay_) return;
  std::function<void()> action = std::move(exportAction_);
  dismissCaptureExportConfirmation();
  if (action) scheduler_.schedule(kExportActionDelay, this, std::move(action));
}

// --- Settings and certificates ---

void NimbraOverlayHost::runLater(std::chrono::milliseconds delay,
                                 std::function<std::optional<NimbraConfirmationRequest>()> perform,
                                 void (NimbraOverlayHost::*followUp)(NimbraConfirmationRequest)) {
  if (!perform) return;
  scheduler_.schedule(delay, this, [this, perform = std::move(perform), followUp] {
    std::optional<NimbraConfirmationRequest> next = perform();
    if (!next) return;
    scheduler_.schedule(kFollowUpDelay, this, [this, next = std::move(*next), followUp]() mutable {
      (this->*followUp)(std::move(next));
    });
  });
}

void NimbraOverlayHost::requestSettingsConfirmation(NimbraConfirmationRequest request) {
  if (settingsRequest_) return;
  settingsOverlay_ = makeConfirmation(request.content, [this] { cancelSettingsConfirmation(); },
                                      [this] { confirmSettingsConfirmation(); });
  settingsRequest_ = std::move(request);
  show(settingsOverlay_, kFade);
}

void NimbraOverlayHost::cancelSettingsConfirmation() {
  close(settingsOverlay_, kFade);
  settingsRequest_.reset();
}

void NimbraOverlayHost::confirmSettingsConfirmation() {
  if (!settingsRequest_ || !settingsOverlay_) return;
  auto perform = std::move(settingsRequest_->perform);
  settingsRequest_.reset();
  // The keyboard stays in the confirmation until the settings are applied: a language applied
  // builds the page beneath anew, and the keyboard goes to the new page's control, never to the
  // old one a screen reader would speak in the old language just before it goes.
  QPointer<NimbraOverlay> answered = settingsOverlay_.data();
  settingsOverlay_.clear();
  answered->dismiss(kFade, NimbraOverlay::KeyboardBack::onRelease);
  runLater(
      kSettingsActionDelay,
      [perform = std::move(perform), answered]() -> std::optional<NimbraConfirmationRequest> {
        std::optional<NimbraConfirmationRequest> next = perform ? perform() : std::nullopt;
        if (answered) answered->releaseKeyboard();
        return next;
      },
      &NimbraOverlayHost::requestSettingsConfirmation);
}

void NimbraOverlayHost::requestCertificateConfirmation(NimbraConfirmationRequest request) {
  presentCertificate(std::move(request));
}

void NimbraOverlayHost::presentCertificate(NimbraConfirmationRequest request) {
  if (certificateRequest_) return;
  certificateOverlay_ = makeConfirmation(request.content, [this] { cancelCertificateConfirmation(); },
                                         [this] { confirmCertificateConfirmation(); });
  certificateRequest_ = std::move(request);
  show(certificateOverlay_, kFade);
}

void NimbraOverlayHost::cancelCertificateConfirmation() {
  close(certificateOverlay_, kFade);
  certificateRequest_.reset();
}

void NimbraOverlayHost::confirmCertificateConfirmation() {
  if (!certificateRequest_) return;
  auto perform = std::move(certificateRequest_->perform);
  cancelCertificateConfirmation();
  runLater(kCertificateActionDelay, std::move(perform), &NimbraOverlayHost::presentCertificate);
}

// --- Rules import guide ---

void NimbraOverlayHost::requestImportGuide(std::function<void()> action) {
  if (!table_.rulesImportGuide) {
    // No guide to show: straight on to choosing the file.
    if (action) scheduler_.schedule(std::chrono::milliseconds(0), this, std::move(action));
    return;
  }
  // A second request replaces the stored action.
  rulesImportAction_ = std::move(action);
  if (rulesImportOverlay_) return;
  rulesImportOverlay_ = table_.rulesImportGuide(lowerLayer_, [this] { cancelRulesImportGuide(); },
                                                [this] { continueRulesImportGuide(); });
  if (rulesImportOverlay_) show(rulesImportOverlay_, kFade);
}

void NimbraOverlayHost::cancelRulesImportGuide() {
  close(rulesImportOverlay_, kFade);
  rulesImportAction_ = nullptr;
}

void NimbraOverlayHost::continueRulesImportGuide() {
  std::function<void()> action = std::move(rulesImportAction_);
  cancelRulesImportGuide();
  if (action) scheduler_.schedule(kImportActionDelay, this, std::move(action));
}

// --- Legal documents and consent ---

void NimbraOverlayHost::requestLegalDocument(NimbraLegalDocument document) {
  if (legalDocument_) return;
  legalDocument_ = document;
  syncLegalDocument();
}

void NimbraOverlayHost::dismissLegalDocument() {
  legalDocument_.reset();
  close(legalOverlay_, std::chrono::milliseconds(0));
}

// A document from the settings page is shown, without a fade, only while the consent is not up.
void NimbraOverlayHost::syncLegalDocument() {
  if (!legalDocument_ || consentPresented_ || legalOverlay_ || !table_.legalOverlay) return;
  legalOverlay_ = table_.legalOverlay(lowerLayer_, *legalDocument_, false, [this] { dismissLegalDocument(); }, [] {});
  if (legalOverlay_) show(legalOverlay_, std::chrono::milliseconds(0));
}

void NimbraOverlayHost::startAfterConsent(std::function<void()> startModel) {
  const bool accepted = !table_.hasAcceptedCurrentLegalVersion || table_.hasAcceptedCurrentLegalVersion();
  if (accepted || !table_.legalOverlay) {
    if (startModel) startModel();
    return;
  }
  if (consentPresented_) return;
  startModel_ = std::move(startModel);
  consentPresented_ = true;
  consentOverlay_ = table_.legalOverlay(lowerLayer_, NimbraLegalDocument::privacyPolicy, true, [] {},
                                        [this] { acceptInitialLegalConsent(); });
  // Up from the first frame.
  if (consentOverlay_) show(consentOverlay_, std::chrono::milliseconds(0));
}

void NimbraOverlayHost::acceptInitialLegalConsent() {
  if (!consentPresented_) return;
  if (table_.recordLegalConsent) table_.recordLegalConsent(model_);
  consentPresented_ = false;
  close(consentOverlay_, kConsentFade);
  std::function<void()> start = std::move(startModel_);
  if (start) start();
  syncLegalDocument();
}

// --- Desktop proxy guides (the model opens and closes them) ---

void NimbraOverlayHost::syncProxyGuides() {
  const auto sync = [this](QPointer<NimbraOverlay>& guide, bool wanted, const auto& factory) {
    if (wanted && !guide && factory) {
      guide = factory(model_, lowerLayer_);
      if (guide) show(guide, kFade);
    } else if (!wanted && guide) {
      close(guide, kFade);
    }
  };
  sync(setupGuide_, model_.isProxySetupGuidePresented(), table_.proxySetupGuide);
  sync(stopGuide_, model_.isProxyStopGuidePresented(), table_.proxyStopGuide);
}

// --- The notice ---

void NimbraOverlayHost::dismissNotice() { model_.setAlertMessage(std::nullopt); }

void NimbraOverlayHost::syncNotice() {
  const auto& message = model_.alertMessage();
  if (message && notice_ && *message == noticeMessage_) return;
  QPointer<NimbraOverlay> closing = notice_.data();
  notice_.clear();
  if (!message) {
    // What lies beneath takes input again before the notice gives the focus back to it.
    lowerLayer_->setEnabled(true);
    close(closing, kNoticeFade);
    return;
  }
  noticeMessage_ = *message;
  notice_ = new NimbraConfirmationOverlay(std::make_shared<NimbraNoticeContent>(*message), [this] { dismissNotice(); },
                                          [this] { dismissNotice(); }, false, noticeLayer_);
  // Up before the layer beneath is disabled, so the notice knows where the focus was.
  show(notice_, kNoticeFade);
  // A new message replaces the one shown at once.
  close(closing, std::chrono::milliseconds(0));
  lowerLayer_->setEnabled(false);
}

void NimbraOverlayHost::raiseRulesPageToastSignal() {
  ++rulesPageToastSignal_;
  emit rulesPageToastSignalChanged(rulesPageToastSignal_);
}

}  // namespace nimbra
