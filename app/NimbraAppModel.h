#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "app/AppAppearance.h"
#include "app/AppInterfaceLanguage.h"
#include "app/CaptureFileReader.h"
#include "app/CaptureTunnel.h"
#include "app/CertificateServices.h"
#include "app/CertificateTrustState.h"
#include "app/Clipboard.h"
#include "app/DesktopLauncher.h"
#include "app/NoticeParts.h"
#include "app/RetainedCaptureStatistics.h"
#include "app/RuleSaveOutcome.h"
#include "app/SaveLocationPicker.h"
#include "app/Scheduler.h"
#include "capture_format/CaptureAction.h"
#include "capture_format/CaptureStatus.h"
#include "platform/MainThreadExecutor.h"
#include "records/CaptureEventReadResult.h"
#include "records/CaptureProtocolDistribution.h"
#include "records/CaptureRuleDraft.h"
#include "records/CaptureSession.h"
#include "records/CaptureSummary.h"
#include "app/view_state/NimbraSection.h"
#include "records/TrafficSample.h"

namespace nimbra {

class EventReaderQueue;
class UserDefaults;

// The one object that holds everything the window shows and everything the user sets. It lives
// on the Qt main thread: views read its values, write the settings they bind, call its
// operations, and redraw on its signals. Every published value has its own change signal, and
// `changed()` follows every one of them; signals fire after the change, also when the new value
// equals the old one.
//
// Settings live in the standard settings store (the capture engine reads them there at capture
// start); writing a settings value changes only the model until an operation stores it.
//
// This header and the ones it includes name only application types: the window includes the
// model and reads nothing of the engine behind it.
class NimbraAppModel : public QObject {
  Q_OBJECT

  Q_PROPERTY(nimbra::NimbraSection selectedSection READ selectedSection WRITE setSelectedSection NOTIFY selectedSectionChanged)
  Q_PROPERTY(std::vector<nimbra::CaptureSession> sessions READ sessions NOTIFY sessionsChanged)
  Q_PROPERTY(nimbra::CaptureProtocolDistribution protocolDistribution READ protocolDistribution NOTIFY protocolDistributionChanged)
  Q_PROPERTY(std::optional<std::string> selectedSessionID READ selectedSessionID WRITE setSelectedSessionID NOTIFY selectedSessionIDChanged)
  Q_PROPERTY(std::vector<nimbra::TrafficSample> trafficSamples READ trafficSamples NOTIFY trafficSamplesChanged)
  Q_PROPERTY(nimbra::CaptureSummary captureSummary READ captureSummary NOTIFY captureSummaryChanged)
  Q_PROPERTY(nimbra::CaptureStatus status READ status NOTIFY statusChanged)
  Q_PROPERTY(bool isCapturePaused READ isCapturePaused NOTIFY isCapturePausedChanged)
  Q_PROPERTY(double elapsedSeconds READ elapsedSeconds NOTIFY elapsedSecondsChanged)
  Q_PROPERTY(std::optional<QString> alertMessage READ alertMessage WRITE setAlertMessage NOTIFY alertMessageChanged)
  Q_PROPERTY(bool isProxySetupGuidePresented READ isProxySetupGuidePresented WRITE setProxySetupGuidePresented NOTIFY isProxySetupGuidePresentedChanged)
  Q_PROPERTY(bool isProxyStopGuidePresented READ isProxyStopGuidePresented WRITE setProxyStopGuidePresented NOTIFY isProxyStopGuidePresentedChanged)
  Q_PROPERTY(std::vector<nimbra::CaptureRuleDraft> rules READ rules NOTIFY rulesChanged)
  Q_PROPERTY(nimbra::CaptureAction defaultCaptureAction READ defaultCaptureAction WRITE setDefaultCaptureAction NOTIFY defaultCaptureActionChanged)
  Q_PROPERTY(nimbra::CertificateTrustState certificateTrustState READ certificateTrustState NOTIFY certificateTrustStateChanged)
  Q_PROPERTY(bool certificatePrivateKeyAvailable READ certificatePrivateKeyAvailable NOTIFY certificatePrivateKeyAvailableChanged)
  Q_PROPERTY(bool enableMITM READ enableMITM WRITE setEnableMITM NOTIFY enableMITMChanged)
  Q_PROPERTY(bool enableMacOSProxy READ enableMacOSProxy WRITE setEnableMacOSProxy NOTIFY enableMacOSProxyChanged)
  Q_PROPERTY(bool isHTTPProxyActive READ isHTTPProxyActive NOTIFY isHTTPProxyActiveChanged)
  Q_PROPERTY(bool isHTTPSProxyActive READ isHTTPSProxyActive NOTIFY isHTTPSProxyActiveChanged)
  Q_PROPERTY(QStringList mitmAllowlist READ mitmAllowlist WRITE setMitmAllowlist NOTIFY mitmAllowlistChanged)
  Q_PROPERTY(QStringList mitmBypassList READ mitmBypassList WRITE setMitmBypassList NOTIFY mitmBypassListChanged)
  Q_PROPERTY(bool redactDecryptedPayloads READ redactDecryptedPayloads WRITE setRedactDecryptedPayloads NOTIFY redactDecryptedPayloadsChanged)
  Q_PROPERTY(bool rotateCaptureFiles READ rotateCaptureFiles WRITE setRotateCaptureFiles NOTIFY rotateCaptureFilesChanged)
  Q_PROPERTY(bool headerOnlyCapture READ headerOnlyCapture WRITE setHeaderOnlyCapture NOTIFY headerOnlyCaptureChanged)
  Q_PROPERTY(qint64 jsonlLimitMB READ jsonlLimitMB WRITE setJsonlLimitMB NOTIFY jsonlLimitMBChanged)
  Q_PROPERTY(nimbra::AppAppearance appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
  Q_PROPERTY(nimbra::AppInterfaceLanguage interfaceLanguage READ interfaceLanguage WRITE setInterfaceLanguage NOTIFY interfaceLanguageChanged)
  Q_PROPERTY(nimbra::AppInterfaceLanguage appliedInterfaceLanguage READ appliedInterfaceLanguage NOTIFY appliedInterfaceLanguageChanged)
  Q_PROPERTY(bool menuBarStatus READ menuBarStatus WRITE setMenuBarStatus NOTIFY menuBarStatusChanged)

 public:
  using Status = CaptureStatus;
  using Clock = Scheduler::Clock;

  // Settings keys of the application core (the engine's keys are on TunnelManager).
  static constexpr std::string_view kAppearanceKey = "Nimbra.appearance";
  static constexpr std::string_view kMenuBarStatusKey = "Nimbra.menuBarStatus";
  static constexpr std::string_view kCaptureRuleDraftsKey = "Nimbra.captureRuleDrafts.v1";
  static constexpr std::string_view kCaptureStatisticsKey = "Nimbra.captureStatistics.v1";
  // The retained statistics grow with every connection and are rewritten every few seconds, so
  // they live in a store of their own beside the settings file.
  static constexpr std::string_view kStatisticsFileName = "statistics.json";

  static constexpr std::string_view kCaptureLogExportKind = "capture-log-path";
  static constexpr std::string_view kCapturePcapExportKind = "capture-pcap-path";
  static constexpr std::string_view kSuggestedExportFileName = "Nimbra-Zorve-Capture.jsonl";
  static constexpr std::string_view kRootCertificateFileName = "Nimbra-Root-CA.cer";
  static constexpr std::string_view kRootCertificateProfileFileName = "Nimbra-Root-CA.mobileconfig";

  static constexpr std::chrono::milliseconds kRefreshInterval{1000};
  static constexpr std::chrono::milliseconds kSessionListInterval{1500};
  static constexpr std::chrono::milliseconds kMinimumRateInterval{500};
  static constexpr double kRateSmoothingSeconds = 1.8;
  static constexpr std::size_t kMaximumTrafficSamples = 60;
  static constexpr std::chrono::milliseconds kMinimumFileSizeInterval{2000};
  static constexpr std::chrono::milliseconds kStatisticsPersistenceDelay{5000};
  static constexpr std::chrono::milliseconds kProxySetupFollowupDelay{120};
  // The engine's default, the one the capture writer applies when nothing valid is stored (the
  // model's source checks that the two agree).
  static constexpr std::int64_t kDefaultJsonlLimitMB = 50;
  static constexpr std::int64_t kMaximumStoredJsonlLimitMB = 4096;

  // Everything the model reaches outside itself. Empty members get the application's real ones
  // (`completed()`); tests pass fakes.
  struct Dependencies {
    std::shared_ptr<MainThreadExecutor> mainThread;  // where worker results come back
    std::shared_ptr<Scheduler> scheduler;            // every delay and "now"
    std::shared_ptr<CaptureTunnel> tunnel;
    std::shared_ptr<CaptureFileReader> reader;
    std::shared_ptr<CertificateServices> certificates;
    std::shared_ptr<SaveLocationPicker> saveLocationPicker;  // the window's; none: exports do nothing
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<DesktopLauncher> launcher;
    // The retained statistics' store; empty: "statistics.json" beside the settings file.
    std::filesystem::path statisticsFile;
    // The capture file's size, asked on the metadata queue; none when it cannot be read. Empty:
    // the file system's answer.
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> captureFileSize;

    // The real ones for every member left empty (the shared tunnel manager, the Qt main thread).
    Dependencies completed() &&;
  };

  // Loads the settings, the retained statistics and the rules; starts nothing.
  explicit NimbraAppModel(Dependencies dependencies = {}, QObject* parent = nullptr);
  ~NimbraAppModel() override;
  NimbraAppModel(const NimbraAppModel&) = delete;
  NimbraAppModel& operator=(const NimbraAppModel&) = delete;

  // --- Published values ---
  NimbraSection selectedSection() const { return selectedSection_; }
  // Runs the section observer with the previous value after the assignment.
  void setSelectedSection(NimbraSection section);
  const std::vector<CaptureSession>& sessions() const { return sessions_; }
  const CaptureProtocolDistribution& protocolDistribution() const { return protocolDistribution_; }
  const std::optional<std::string>& selectedSessionID() const { return selectedSessionID_; }
  void setSelectedSessionID(std::optional<std::string> id);
  const std::vector<TrafficSample>& trafficSamples() const { return trafficSamples_; }
  const CaptureSummary& captureSummary() const { return captureSummary_; }
  Status status() const { return status_; }
  bool isCapturePaused() const { return isCapturePaused_; }
  double elapsedSeconds() const { return elapsedSeconds_; }
  const std::optional<QString>& alertMessage() const { return alertMessage_; }
  void setAlertMessage(std::optional<QString> message);
  bool isProxySetupGuidePresented() const { return isProxySetupGuidePresented_; }
  void setProxySetupGuidePresented(bool presented);
  bool isProxyStopGuidePresented() const { return isProxyStopGuidePresented_; }
  void setProxyStopGuidePresented(bool presented);
  const std::vector<CaptureRuleDraft>& rules() const { return rules_; }
  CaptureAction defaultCaptureAction() const { return defaultCaptureAction_; }
  void setDefaultCaptureAction(CaptureAction action);
  const CertificateTrustState& certificateTrustState() const { return certificateTrustState_; }
  bool certificatePrivateKeyAvailable() const { return certificatePrivateKeyAvailable_; }
  // What the last certificate installation or removal did in each trust store, until the user
  // dismisses it or the next one starts.
  const std::optional<CertificateStoreReport>& certificateStoreReport() const { return certificateStoreReport_; }
  bool enableMITM() const { return enableMITM_; }
  void setEnableMITM(bool enabled);
  bool enableMacOSProxy() const { return enableMacOSProxy_; }
  void setEnableMacOSProxy(bool enabled);
  bool isHTTPProxyActive() const { return isHTTPProxyActive_; }
  bool isHTTPSProxyActive() const { return isHTTPSProxyActive_; }
  const QStringList& mitmAllowlist() const { return mitmAllowlist_; }
  void setMitmAllowlist(QStringList hosts);
  const QStringList& mitmBypassList() const { return mitmBypassList_; }
  void setMitmBypassList(QStringList hosts);
  bool redactDecryptedPayloads() const { return redactDecryptedPayloads_; }
  void setRedactDecryptedPayloads(bool redact);
  bool rotateCaptureFiles() const { return rotateCaptureFiles_; }
  void setRotateCaptureFiles(bool rotate);
  bool headerOnlyCapture() const { return headerOnlyCapture_; }
  void setHeaderOnlyCapture(bool headerOnly);
  qint64 jsonlLimitMB() const { return jsonlLimitMB_; }
  void setJsonlLimitMB(qint64 megabytes);
  AppAppearance appearance() const { return appearance_; }
  void setAppearance(AppAppearance appearance);
  AppInterfaceLanguage interfaceLanguage() const { return interfaceLanguage_; }
  void setInterfaceLanguage(AppInterfaceLanguage language);
  AppInterfaceLanguage appliedInterfaceLanguage() const { return appliedInterfaceLanguage_; }
  bool menuBarStatus() const { return menuBarStatus_; }
  void setMenuBarStatus(bool show);

  // --- Computed values ---
  // The session the sessions page shows: the selected one, or the first when nothing is selected.
  std::optional<CaptureSession> selectedSession() const;
  // Connecting, connected or reasserting.
  bool isCaptureRunning() const;
  // The capture state's title and one-line explanation, in the current interface language.
  QString statusText() const;
  QString statusDetailText() const;
  // `elapsedSeconds` as "HH:MM:SS" (hours not limited to two digits, negative as 0).
  QString elapsedTimeText() const;
  // Announced by `retainedCaptureStatisticsChanged` (after every other value of the same read
  // result or clear is in place).
  const RetainedCaptureStatistics& retainedCaptureStatistics() const { return retainedCaptureStatistics_; }
  // The reader's revision of the last published session list; 0 at start and after a clear.
  std::uint64_t publishedSessionRevision() const { return publishedSessionRevision_; }
  // A message held back while the proxy setup guide is shown (parts joined by a blank line).
  std::optional<QString> pendingProxySetupFollowupMessage() const { return heldNotice_.text(); }
  // Whether "Nimbra-Root-CA.mobileconfig" is in the data folder, or why that cannot be told (the
  // data folder refused, the file there but refused), in the window's words; read from the disk
  // each time.
  struct CertificateProfileLookup {
    bool exists = false;
    std::optional<QString> unreadable;
  };
  CertificateProfileLookup lookUpCertificateProfile() const;
  // lookUpCertificateProfile().exists: false also when it cannot be told.
  bool certificateProfileExists() const;

  // --- Settings ---
  // Stores the capture settings and the default action; the published values stay as they are.
  // The file follows off the main thread; when it cannot be written, `alertMessage` says so.
  // `whenWritten`, when given, runs on the main thread once the write is done, with its outcome,
  // after `alertMessage` was set: for a page that confirms the change only once it is on disk.
  void saveCaptureSettings(std::function<void(bool written)> whenWritten = {});
  // Stores every setting and applies the appearance, the language and the menu-bar status. The
  // values take effect at once; when the file cannot be written, `alertMessage` says so.
  void applySettings();
  // Every setting back to its default, then `applySettings()`; host lists, rules and statistics
  // are kept.
  void restoreDefaultSettings();
  // Records the consent to the current legal documents; when the settings file does not take it
  // (the consent would be asked for again at the next start), `alertMessage` says so.
  void recordLegalConsent();
  // Announces the appearance; the window applies it (`appearanceApplied`).
  void applyAppearance();

  // --- Capture control ---
  // One-time start: the status observer, the first status and the one-second refresh. Later
  // calls do nothing.
  void start();
  // The capture button: stops when capture runs (or shows the stop guide when the desktop proxy
  // would stay pointing at us), else saves settings and rules and starts.
  void toggleCapture();
  // Pauses or resumes writing of the capture file, only while connected. The completion gets the
  // new paused state after success.
  void toggleCapturePause(std::function<void(bool paused)> completion = {});
  // Re-reads the desktop proxy into the two proxy flags (each assigned only when it changed).
  void refreshSystemProxyStatus();
  // Closes the setup guide; with `showPendingMessage`, a held-back message follows 0.12 s later.
  void dismissProxySetupGuide(bool showPendingMessage);

  // --- Refresh loop ---
  // (Re)starts the one-second refresh and refreshes once at once.
  void startPollingTimer();
  // One refresh: desktop proxy, elapsed time, one read pass of the capture file. A pass that
  // stops at the reader's 2 MiB limit is followed by the next as soon as its result is applied,
  // until the reader reaches the end of the file.
  void reloadCaptureFile();

  // --- Rules ---
  // Validates the enabled drafts as rule text, then stores the text, the default action and all
  // drafts in one write of the settings file and publishes them. Invalid (with the parser's
  // message) when a draft does not read as one rule; not stored when the file could not be
  // written, and then nothing changed. The message of either is also put in `alertMessage`.
  RuleSaveOutcome saveRules(std::vector<CaptureRuleDraft> drafts);
  // Replaces the rules by those of a rule text. Text the parser refuses is invalid with its
  // message, text without a rule is nothing to save, and rules the settings file did not take are
  // not stored; each leaves the rules and `alertMessage` as they were.
  RuleSaveOutcome importRules(std::string_view text);
  // One enabled draft with a fresh identity per rule line of the text, in order.
  static std::vector<CaptureRuleDraft> ruleDraftsFromText(std::string_view text);

  // --- Export, clearing and the desktop proxy helpers ---
  // "capture-pcap-path" is refused; any other kind exports the capture file through the save
  // picker. The completion runs on the main thread with the written copy, only after success.
  void exportCaptureFile(std::string_view kindKey, const QString& suggestedFileName,
                         std::function<void(std::filesystem::path)> completion = {});
  // Empties the captured data through the engine, then handles the result. The completion runs on
  // the main thread as soon as the engine reports a clear that happened (the model's captured
  // values are reset in the next task there); a failed clear has only the notice.
  void clearCapturedData(std::function<void()> completion = {});
  // The engine's answer to a clear: resets every captured value, or shows the failure.
  void handleClearSessionsResult(std::optional<CaptureTunnelError> error);
  // Puts the manual proxy set-up text (both proxies at 127.0.0.1 and the port) on the clipboard.
  void copyProxyConfiguration();
  // Opens the desktop's network settings; when the settings program is missing or does not start,
  // says so in the notice.
  void openNetworkSettings();

  // --- The desktop proxy and quitting ---
  // Whether the desktop proxy can be pointed here (not in the store edition, nor without a
  // settings backend); when it cannot, why, in the interface language.
  bool canModifyDesktopProxy() const;
  std::optional<QString> desktopProxyLockReason() const;
  // Where the desktop proxy cannot be changed from here: whether both its proxies still point at
  // the local proxy, so that quitting would leave the desktop without a working proxy.
  bool quitLeavesDesktopProxyPointingHere() const;
  // "127.0.0.1:" and the stored port.
  QString localProxyAddress() const;
  // The stored listening port (8899 when absent or out of range).
  std::uint16_t localProxyPort() const;
  // The quit path: hands the desktop proxy back and stops a running capture; the completion
  // always comes, on the main thread.
  void shutDownCapture(std::function<void()> completion);
  // At the application's end, once more (nothing is left to stop by then, normally).
  void stopCaptureAtExit();
  // When a shutdown takes too long: points the desktop proxy away from here at once, without
  // waiting for the server.
  void handDesktopProxyBackNow();
  // Whether the stored setting asks for the tray item: a flag as it is, the number 0 as false and
  // other numbers as true, anything else (absent, or a text such as "no") as shown.
  static bool storedMenuBarStatus(const UserDefaults& defaults);

  // --- Certificates ---
  // Reads the exported root certificate and publishes its trust state (checking meanwhile).
  void checkCertificateTrust();
  // Generates or reinstalls the root CA. A failure before any trust store ends in `alertMessage`;
  // otherwise what was done in each store is published as `certificateStoreReport`. Either way
  // the trust check follows.
  void installCertificate();
  // Removes the application's copies of the root CA and turns decryption off. The completion
  // gets true only when everything is gone; refused (false at once) while capture runs.
  void removeLocalCertificateMaterial(std::function<void(bool removed)> completion = {});
  void openKeychainAccess();
  // Takes the root CA out of the desktop's trust stores (the user's certificate databases, and the
  // system store through the administrator's helper); how it went in each store is published as
  // `certificateStoreReport`, and the trust check follows.
  void openDeviceManagementSettings();
  void dismissCertificateStoreReport();
  // Puts the report's system-store commands on the clipboard, one per line.
  void copyCertificateStoreCommands();
  // The commands that do the system store's part by hand, for builds without the privileged
  // helper: adding the exported certificate, or with `forRemoval` taking it out. None when the
  // helper is installed; for adding, none but why when the data folder or the certificate file
  // cannot be read.
  CertificateServices::SystemStoreCommands certificateSystemStoreCommands(bool forRemoval) const;

  // The save picker may come after the model (the window creates both).
  void setSaveLocationPicker(std::shared_ptr<SaveLocationPicker> picker);

  Scheduler& scheduler() { return *dependencies_.scheduler; }

  // Waits until the statistics stores queued so far are written (the model's destructor does it
  // too, so nothing is lost at quit).
  void waitForStatisticsPersistence();
  // The retained statistics as stored in the statistics file (none when absent or undecodable).
  static std::optional<RetainedCaptureStatistics> loadCaptureStatistics(UserDefaults& store);

 signals:
  void changed();
  void selectedSectionChanged();
  void sessionsChanged();
  void protocolDistributionChanged();
  void selectedSessionIDChanged();
  void trafficSamplesChanged();
  void captureSummaryChanged();
  void statusChanged();
  void isCapturePausedChanged();
  void elapsedSecondsChanged();
  void alertMessageChanged();
  void isProxySetupGuidePresentedChanged();
  void isProxyStopGuidePresentedChanged();
  void rulesChanged();
  void defaultCaptureActionChanged();
  void certificateTrustStateChanged();
  void certificatePrivateKeyAvailableChanged();
  void certificateStoreReportChanged();
  void enableMITMChanged();
  void enableMacOSProxyChanged();
  void isHTTPProxyActiveChanged();
  void isHTTPSProxyActiveChanged();
  void mitmAllowlistChanged();
  void mitmBypassListChanged();
  void redactDecryptedPayloadsChanged();
  void rotateCaptureFilesChanged();
  void headerOnlyCaptureChanged();
  void jsonlLimitMBChanged();
  void appearanceChanged();
  void interfaceLanguageChanged();
  void appliedInterfaceLanguageChanged();
  void menuBarStatusChanged();
  // The retained statistics changed (read them through `retainedCaptureStatistics()`).
  void retainedCaptureStatisticsChanged();
  // The capture file was replaced, or cut short by someone else than the capture engine: every
  // session and count read from it is gone (the announcements of the new file's sessions and
  // counts follow). Pages drop what they kept of the old sessions.
  void captureFileReplaced();
  // `applyAppearance` ran: the window applies `appearance()` to the whole application.
  void appearanceApplied(nimbra::AppAppearance appearance);

 private:
  // Assigns a published value and announces it (its own signal, then `changed()`).
  template <class T, class U>
  void publish(T& field, U&& value, void (NimbraAppModel::*signal)()) {
    field = std::forward<U>(value);
    (this->*signal)();
    emit changed();
  }

  // Emits each signal followed by `changed()`, in order; for values assigned beforehand.
  void announce(const std::vector<void (NimbraAppModel::*)()>& announcements) {
    for (const auto signal : announcements) {
      (this->*signal)();
      emit changed();
    }
  }

  void loadSettings();
  // Puts the capture settings into the settings store, for the caller's write.
  void storeCaptureSettings();
  // For a write of settings the user just made: when the file does not take it, `alertMessage`
  // says so (on the main thread, while the model exists).
  std::function<void(bool written)> reportSettingsNotStored() const;
  // Why something the user saved did not reach the settings file, naming the file: `key`'s words
  // with the reason the write was refused (its "%1$@" the file, "%2$@" the reason), or
  // `whileUnreadableKey`'s while the file cannot be read and is left alone.
  static QString settingsFileNotWrittenMessage(std::string_view key, std::string_view whileUnreadableKey);
  void loadRules();
  // How valid rules reach the settings file: in one write before the save returns (what the
  // rules page reports), or with the write of a batch the caller holds open.
  enum class RuleStoring { inOneWriteNow, withTheOpenBatch };
  // Stores valid drafts; a refused save leaves everything (`alertMessage` included) as it was.
  RuleSaveOutcome storeRules(std::vector<CaptureRuleDraft> drafts, RuleStoring storing = RuleStoring::inOneWriteNow);

  // Capture control.
  void handleTunnelStatusChange(Status status);
  void applyTunnelStatus(Status status);
  void handleCaptureStartResult(std::optional<CaptureTunnelError> error);
  void runProxySetupFollowup();
  void handleCapturePauseResult(std::optional<CaptureTunnelError> error, bool paused,
                                std::function<void(bool)> completion);
  // Shows a capture-control message, or holds it back while the setup guide is shown. A message
  // with a cause replaces the one of the same cause, and goes when `withdrawNotice` says so.
  void presentCaptureMessage(QString message, NoticeCause cause = NoticeCause::none);
  // The cause is gone: its words leave the notice, whether held back, about to show or shown
  // (the notice closes when nothing else is in it). Words the notice no longer shows stay gone.
  void withdrawNotice(NoticeCause cause);
  // Shows what the setup guide held back, once its closing is over.
  void showReleasedNotice();
  // With decryption on: publishes the root CA's trust and tells whether to intercept. `proceed`
  // runs on the main thread, only while the model exists.
  void prepareInterceptionForCaptureStart(std::function<void(bool intercept)> proceed);

  // Refresh loop.
  // What the model remembers of a read pass it started.
  struct ReadPassStart {
    Clock::time_point started;
    Clock::time_point previousSessionListRequest;  // the list request before this pass
    bool includedSessions = false;
  };
  void schedulePollingTick(std::uint64_t generation);
  // One read pass, without the rest of a tick.
  void startReadPass();
  void applyReadResult(CaptureEventReadResult result, const ReadPassStart& pass);
  // The next pass at once while the reader is behind, or a session list the reader holds as soon
  // as the list interval allows.
  void continueReading(const CaptureEventReadResult& result);
  void forgetReplacedCaptureFile();
  // Tells a capture file the pass could not read once, as long as it stays so; takes the notice
  // back when the file reads again (or is gone: nothing captured, or cleared), also while it
  // waits behind the setup guide.
  void noteCaptureFileReadError(const std::optional<CaptureFileReadError>& error);
  // Tells the window when the capture writer began a removed or replaced capture file again.
  void noteCaptureFileBegunAgain();
  void applySummaryUpdate(CaptureSummary& summary, const CaptureSummaryUpdate& update) const;
  // Assigns the rate state and, when a sample was taken, `trafficSamples` (without announcing
  // it); true when it did.
  bool updateTrafficRates();
  void refreshCaptureFileSize();
  std::optional<std::filesystem::path> captureFileLocation() const;
  // The capture file's location, or the words that say why the data folder cannot be used.
  struct CaptureFileLookup {
    std::optional<std::filesystem::path> location;
    std::optional<QString> error;
  };
  CaptureFileLookup lookUpCaptureFile() const;

  // Retained statistics.
  void scheduleStatisticsPersistence(bool immediately);
  void persistCaptureStatistics(const RetainedCaptureStatistics& statistics);

  // Export and clearing.
  void presentCaptureExportPanel(std::optional<std::filesystem::path> location, std::optional<QString> error,
                                 QString suggestedFileName, std::function<void(std::filesystem::path)> completion);
  void copyCaptureFileToDestination(std::filesystem::path source, std::filesystem::path destination,
                                    std::function<void(std::filesystem::path)> completion);
  void resetCaptureStateAfterClear();

  // A way back to the model from other threads: `post` runs the task on the main thread, only
  // while the model exists. Copy it on the main thread, use it anywhere.
  struct Handle {
    std::weak_ptr<NimbraAppModel*> model;
    std::shared_ptr<MainThreadExecutor> mainThread;
    void post(std::function<void(NimbraAppModel&)> task) const;
  };
  Handle handle() const { return Handle{self_, dependencies_.mainThread}; }
  void postToModel(std::function<void(NimbraAppModel&)> task) { handle().post(std::move(task)); }
  Clock::time_point now() const { return dependencies_.scheduler->now(); }

  Dependencies dependencies_;

  // Published values.
  NimbraSection selectedSection_ = NimbraSection::capture;
  std::vector<CaptureSession> sessions_;
  CaptureProtocolDistribution protocolDistribution_;
  std::optional<std::string> selectedSessionID_;
  std::vector<TrafficSample> trafficSamples_;
  CaptureSummary captureSummary_;
  Status status_ = Status::disconnected;
  bool isCapturePaused_ = false;
  double elapsedSeconds_ = 0;
  std::optional<QString> alertMessage_;
  bool isProxySetupGuidePresented_ = false;
  bool isProxyStopGuidePresented_ = false;
  std::vector<CaptureRuleDraft> rules_;
  CaptureAction defaultCaptureAction_ = CaptureAction::full;
  CertificateTrustState certificateTrustState_;
  bool certificatePrivateKeyAvailable_ = false;
  std::optional<CertificateStoreReport> certificateStoreReport_;
  bool enableMITM_ = false;
  bool enableMacOSProxy_ = true;
  bool isHTTPProxyActive_ = false;
  bool isHTTPSProxyActive_ = false;
  QStringList mitmAllowlist_;
  QStringList mitmBypassList_;
  bool redactDecryptedPayloads_ = false;
  bool rotateCaptureFiles_ = true;
  bool headerOnlyCapture_ = false;
  qint64 jsonlLimitMB_ = kDefaultJsonlLimitMB;
  AppAppearance appearance_ = AppAppearance::system;
  AppInterfaceLanguage interfaceLanguage_ = AppInterfaceLanguage::simplifiedChinese;
  AppInterfaceLanguage appliedInterfaceLanguage_ = AppInterfaceLanguage::simplifiedChinese;
  bool menuBarStatus_ = true;

  // Internal state.
  // What the setup guide holds back; what it let go, until the guide's closing is over; and the
  // parts `alertMessage` was made of (only while it still shows them).
  NoticeParts heldNotice_;
  NoticeParts releasedNotice_;
  NoticeParts shownNotice_;
  bool didStart_ = false;
  bool isPreparingCaptureStart_ = false;
  std::uint64_t pollingGeneration_ = 0;
  std::optional<Clock::time_point> captureStartedAt_;
  Clock::time_point lastTrafficDate_;
  std::int64_t previousUploadBytes_ = 0;
  std::int64_t previousDownloadBytes_ = 0;
  double smoothedUploadRate_ = 0;
  double smoothedDownloadRate_ = 0;
  RetainedCaptureStatistics retainedCaptureStatistics_;
  // Only events later than this are counted: at start the stored totals' last event (what they
  // already hold); 0 once the file was emptied or replaced, since nothing it holds then is counted.
  double restoredCaptureStatisticsCutoff_ = 0;
  bool isStatisticsPersistenceScheduled_ = false;
  std::uint64_t statisticsPersistenceScheduleID_ = 0;
  // Bumped by every clear (and certificate removal for trust checks): work started before it
  // never publishes over the newer state.
  std::int64_t captureReadGeneration_ = 0;
  std::uint64_t certificateGeneration_ = 0;
  std::uint64_t publishedSessionRevision_ = 0;
  Clock::time_point lastSessionSnapshotRequestDate_{};
  // Since when a session list is due (set by the first pass that asks for one, cleared once one
  // is served): how long it may still wait for the reader to catch up.
  std::optional<Clock::time_point> sessionListWantedSince_;
  bool isSessionListPassScheduled_ = false;
  bool fileSizeReadInFlight_ = false;
  // Once the file's size has been read, it wins over the older value of a summary record.
  bool hasReadCaptureFileSize_ = false;
  Clock::time_point lastFileSizeReadDate_{};
  // The capture file read error the window was told of, until a pass reads again.
  std::optional<CaptureFileReadError> toldCaptureFileReadError_;
  // How many new capture files the writer had begun when the window was last told of one.
  std::uint64_t toldCaptureFileRestarts_ = 0;

  std::unique_ptr<UserDefaults> statisticsStore_;
  std::unique_ptr<EventReaderQueue> statisticsPersistenceQueue_;
  std::unique_ptr<EventReaderQueue> fileMetadataQueue_;
  // Lets tasks that run after the model is gone find out (checked on the main thread only).
  std::shared_ptr<NimbraAppModel*> self_;
  // Copies of an unreadable settings file the window has named already.
  std::set<std::filesystem::path> announcedSettingsFileCopies_;
  std::uint64_t unreadableSettingsFileObserver_ = 0;
};

// "%02d:%02d:%02d" of whole seconds (cut toward zero, negative as 0).
QString elapsedTimeText(double seconds);

}  // namespace nimbra
