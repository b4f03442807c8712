// The model's state, its construction from the stored settings, and the settings operations.
#include "app/NimbraAppModel.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <future>

#include "app/DesktopCertificateServices.h"
#include "app/NimbraLegalConsent.h"
#include "app/QtLocalized.h"
#include "app/QtMainThreadExecutor.h"
#include "app/TunnelManagerCaptureTunnel.h"
#include "engine/PathRefusalText.h"
#include "engine/TunnelManager.h"
#include "engine/UnreadableSettingsFileNotice.h"
#include "localization/Localization.h"
#include "platform/ApplicationIdentity.h"
#include "platform/FolderHandle.h"
#include "platform/UserDefaults.h"
#include "records/EventReaderQueue.h"

namespace nimbra {
namespace {

QStringList toQStringList(const std::vector<std::string>& texts) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(texts.size()));
  for (const auto& text : texts) list.push_back(QString::fromStdString(text));
  return list;
}

std::vector<std::string> toStringVector(const QStringList& texts) {
  std::vector<std::string> list;
  list.reserve(static_cast<std::size_t>(texts.size()));
  for (const auto& text : texts) list.push_back(text.toStdString());
  return list;
}

AppInterfaceLanguage languageFromCode(std::string_view code) {
  return appInterfaceLanguageFromCode(code).value_or(AppInterfaceLanguage::simplifiedChinese);
}

std::string queueLabel(std::string_view suffix) { return std::string(kApplicationIdentifier) + std::string(suffix); }

static_assert(NimbraAppModel::kDefaultJsonlLimitMB == TunnelManager::kDefaultJsonlLimitMegabytes,
              "the settings page's default file size limit is the capture writer's");

constexpr std::string_view kSettingsNotStoredKey = localizationKey(
    "刚才的设置已生效，但没有写入设置文件“%1$@”（%2$@），下次启动时可能丢失。请检查这个文件和它所在的文件夹能否写入，然后再试一次。");
constexpr std::string_view kSettingsWaitForUnreadableFileKey = localizationKey(
    "刚才的设置已生效，但设置文件“%@”现在无法读取，Nimbra Zorve 在它修好之前不会改动它，所以还没有写入。"
    "在 Nimbra Zorve 运行时把它修好，这些设置就会在下次保存或退出时写入。");

// The settings file's path, with the user's own folder as "~" so that it still fits the notice.
QString displayedSettingsFilePath() {
  return QString::fromStdString(UnreadableSettingsFileNotice::displayedFilePath(UserDefaults::standard()));
}

QString unreadableSettingsFileMessage(const UserDefaults::UnreadableFile& unreadable,
                                      UnreadableSettingsFileNotice::Moment moment) {
  return QString::fromStdString(UnreadableSettingsFileNotice::text(unreadable, UserDefaults::standard(), moment));
}

QString unreadableStatisticsFileMessage(const UserDefaults::UnreadableFile& unreadable, const std::filesystem::path& file) {
  return qt::localizedFormat("流量统计文件“%1$@”无法读取（%2$@），所以这次的流量统计从抓包文件重新算起。",
                             PathRefusalText::displayedPath(file), UnreadableSettingsFileNotice::reason(unreadable, file));
}

}  // namespace

bool NimbraAppModel::storedMenuBarStatus(const UserDefaults& defaults) {
  const auto value = defaults.value(kMenuBarStatusKey);
  if (!value) return true;
  if (const auto* flag = std::get_if<bool>(&*value)) return *flag;
  if (const auto* integer = std::get_if<std::int64_t>(&*value)) return *integer != 0;
  if (const auto* decimal = std::get_if<double>(&*value)) return *decimal != 0;
  return true;
}

NimbraAppModel::Dependencies NimbraAppModel::Dependencies::completed() && {
  if (!mainThread) {
    mainThread = installedMainThreadExecutor();
    if (!mainThread) {
      mainThread = std::make_shared<QtMainThreadExecutor>();
      TunnelManager::installMainThreadExecutor(mainThread);
    }
  }
  if (!scheduler) scheduler = std::make_shared<QtScheduler>();
  if (!tunnel) tunnel = std::make_shared<TunnelManagerCaptureTunnel>(TunnelManager::shared());
  if (!reader) reader = std::make_shared<EventReaderCaptureFileReader>(*mainThread);
  if (!launcher) launcher = std::make_shared<ProcessDesktopLauncher>();
  if (!certificates) certificates = std::make_shared<DesktopCertificateServices>(mainThread, launcher);
  if (!clipboard) clipboard = std::make_shared<SystemClipboard>();
  if (!captureFileSize) {
    // Measured through the data folder as checked, like every read of the file.
    captureFileSize = [](const std::filesystem::path& file) -> std::optional<std::uint64_t> {
      const auto opening = FolderHandle::open(file.has_parent_path() ? file.parent_path() : ".", FolderHandle::Use::read);
      if (!opening) return std::nullopt;
      const auto opened = opening.folder->openFile(file.filename().string(), O_RDONLY | O_NONBLOCK);
      struct stat info {};
      if (!opened || ::fstat(opened.file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
      return static_cast<std::uint64_t>(info.st_size);
    };
  }
  if (statisticsFile.empty()) statisticsFile = UserDefaults::standardFilePath().parent_path() / kStatisticsFileName;
  return std::move(*this);
}

NimbraAppModel::NimbraAppModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      dependencies_(std::move(dependencies).completed()),
      self_(std::make_shared<NimbraAppModel*>(this)) {
  appliedInterfaceLanguage_ = languageFromCode(currentInterfaceLanguageCode());

  statisticsPersistenceQueue_ = std::make_unique<EventReaderQueue>(queueLabel(".statistics-persistence"));
  fileMetadataQueue_ = std::make_unique<EventReaderQueue>(queueLabel(".capture-file-metadata"));

  lastTrafficDate_ = now();
  statisticsStore_ = std::make_unique<UserDefaults>(dependencies_.statisticsFile);
  retainedCaptureStatistics_ = loadCaptureStatistics(*statisticsStore_).value_or(RetainedCaptureStatistics{});
  restoredCaptureStatisticsCutoff_ = retainedCaptureStatistics_.lastEventTimestamp;

  loadSettings();
  auto& defaults = UserDefaults::standard();
  // Settings that could not be read are said so at once, before anything else the window shows.
  if (const auto unreadable = defaults.unreadableFile()) {
    alertMessage_ = unreadableSettingsFileMessage(*unreadable, UnreadableSettingsFileNotice::Moment::atStart);
    if (unreadable->keptCopy) announcedSettingsFileCopies_.insert(*unreadable->keptCopy);
  }
  // Totals that could not be read are not taken for none: the user learns why they start over.
  if (const auto unreadable = statisticsStore_->unreadableFile()) {
    const auto told = unreadableStatisticsFileMessage(*unreadable, statisticsStore_->filePath());
    alertMessage_ = alertMessage_ ? *alertMessage_ + QStringLiteral("\n\n") + told : told;
  }
  // A file damaged while the window runs is kept beside it at the next write: said once per copy.
  unreadableSettingsFileObserver_ = defaults.addUnreadableFileObserver([back = handle()](const UserDefaults::UnreadableFile& kept) {
    back.post([kept](NimbraAppModel& model) {
      if (!kept.keptCopy || !model.announcedSettingsFileCopies_.insert(*kept.keptCopy).second) return;
      model.setAlertMessage(unreadableSettingsFileMessage(kept, UnreadableSettingsFileNotice::Moment::duringRun));
    });
  });
  previousUploadBytes_ = retainedCaptureStatistics_.uploadBytes;
  previousDownloadBytes_ = retainedCaptureStatistics_.downloadBytes;
  loadRules();
  // What this run started with: applying a page that shows these values, or starting a capture
  // that stores them, is no change of the user's, whether the file could not be read or lacks them.
  defaults.noteStartingValues([this](UserDefaults& store) {
    storeCaptureSettings();
    store.set(kAppearanceKey, std::string(to_string(appearance_)));
    store.set(kMenuBarStatusKey, menuBarStatus_);
    store.set(kInterfaceLanguageDefaultsKey, std::string(to_string(interfaceLanguage_)));
    storeRules(rules_, RuleStoring::withTheOpenBatch);
  });
  applyAppearance();
}

NimbraAppModel::~NimbraAppModel() {
  UserDefaults::standard().removeUnreadableFileObserver(unreadableSettingsFileObserver_);
  self_.reset();
  if (didStart_) dependencies_.tunnel->setStatusDidChange({});
  dependencies_.reader->setDroppedEventsProvider({});
  dependencies_.reader->setTruncationSequenceProvider({});
  // The queues finish what they hold before their threads end: a statistics write asked for
  // just before quitting still reaches the disk.
  statisticsPersistenceQueue_.reset();
  fileMetadataQueue_.reset();
  // Settings saved just before quitting, too.
  UserDefaults::standard().flush();
}

void NimbraAppModel::loadSettings() {
  const auto& defaults = UserDefaults::standard();
  defaultCaptureAction_ = TunnelManager::storedDefaultCaptureAction();
  enableMITM_ = defaults.boolValue(TunnelManager::kEnableMITMKey).value_or(false);
  enableMacOSProxy_ = dependencies_.tunnel->canModifySystemProxy() &&
                      defaults.boolValue(TunnelManager::kEnableDesktopProxyKey).value_or(true);
  mitmAllowlist_ = toQStringList(defaults.stringListValue(TunnelManager::kMITMAllowlistKey).value_or(std::vector<std::string>{}));
  mitmBypassList_ = toQStringList(defaults.stringListValue(TunnelManager::kMITMBypassListKey).value_or(std::vector<std::string>{}));
  redactDecryptedPayloads_ = defaults.boolValue(TunnelManager::kRedactDecryptedPayloadsKey).value_or(false);
  rotateCaptureFiles_ = TunnelManager::isCaptureRotationEnabled();
  headerOnlyCapture_ = defaults.boolValue(TunnelManager::kHeaderOnlyCaptureKey).value_or(false);
  // A stored value above the largest offered shows as it is until the next save clamps it.
  const auto limit = defaults.integerValue(TunnelManager::kJsonlLimitKey);
  jsonlLimitMB_ = (limit && *limit >= 1) ? *limit : kDefaultJsonlLimitMB;
  appearance_ = appAppearanceFromString(defaults.stringValue(kAppearanceKey).value_or(std::string()));
  interfaceLanguage_ = languageFromCode(defaults.stringValue(kInterfaceLanguageDefaultsKey).value_or(std::string()));
  menuBarStatus_ = storedMenuBarStatus(defaults);
}

// --- Setters of the bound values ---

void NimbraAppModel::setSelectedSection(NimbraSection section) {
  const auto previous = selectedSection_;
  publish(selectedSection_, section, &NimbraAppModel::selectedSectionChanged);
  // The sessions page opens with a fresh list instead of waiting for the list interval.
  if (section == NimbraSection::sessions && previous != NimbraSection::sessions) {
    lastSessionSnapshotRequestDate_ = Clock::time_point{};
    reloadCaptureFile();
  }
}

void NimbraAppModel::setSelectedSessionID(std::optional<std::string> id) {
  publish(selectedSessionID_, std::move(id), &NimbraAppModel::selectedSessionIDChanged);
}
void NimbraAppModel::setAlertMessage(std::optional<QString> message) {
  publish(alertMessage_, std::move(message), &NimbraAppModel::alertMessageChanged);
}
void NimbraAppModel::setProxySetupGuidePresented(bool presented) {
  publish(isProxySetupGuidePresented_, presented, &NimbraAppModel::isProxySetupGuidePresentedChanged);
}
void NimbraAppModel::setProxyStopGuidePresented(bool presented) {
  publish(isProxyStopGuidePresented_, presented, &NimbraAppModel::isProxyStopGuidePresentedChanged);
}
void NimbraAppModel::setDefaultCaptureAction(CaptureAction action) {
  publish(defaultCaptureAction_, action, &NimbraAppModel::defaultCaptureActionChanged);
}
void NimbraAppModel::setEnableMITM(bool enabled) { publish(enableMITM_, enabled, &NimbraAppModel::enableMITMChanged); }
void NimbraAppModel::setEnableMacOSProxy(bool enabled) {
  publish(enableMacOSProxy_, enabled, &NimbraAppModel::enableMacOSProxyChanged);
}
void NimbraAppModel::setMitmAllowlist(QStringList hosts) {
  publish(mitmAllowlist_, std::move(hosts), &NimbraAppModel::mitmAllowlistChanged);
}
void NimbraAppModel::setMitmBypassList(QStringList hosts) {
  publish(mitmBypassList_, std::move(hosts), &NimbraAppModel::mitmBypassListChanged);
}
void NimbraAppModel::setRedactDecryptedPayloads(bool redact) {
  publish(redactDecryptedPayloads_, redact, &NimbraAppModel::redactDecryptedPayloadsChanged);
}
void NimbraAppModel::setRotateCaptureFiles(bool rotate) {
  publish(rotateCaptureFiles_, rotate, &NimbraAppModel::rotateCaptureFilesChanged);
}
void NimbraAppModel::setHeaderOnlyCapture(bool headerOnly) {
  publish(headerOnlyCapture_, headerOnly, &NimbraAppModel::headerOnlyCaptureChanged);
}
void NimbraAppModel::setJsonlLimitMB(qint64 megabytes) {
  publish(jsonlLimitMB_, megabytes, &NimbraAppModel::jsonlLimitMBChanged);
}
void NimbraAppModel::setAppearance(AppAppearance appearance) {
  publish(appearance_, appearance, &NimbraAppModel::appearanceChanged);
}
void NimbraAppModel::setInterfaceLanguage(AppInterfaceLanguage language) {
  publish(interfaceLanguage_, language, &NimbraAppModel::interfaceLanguageChanged);
}
void NimbraAppModel::setMenuBarStatus(bool show) { publish(menuBarStatus_, show, &NimbraAppModel::menuBarStatusChanged); }

void NimbraAppModel::setSaveLocationPicker(std::shared_ptr<SaveLocationPicker> picker) {
  dependencies_.saveLocationPicker = std::move(picker);
}

// --- Computed values ---

std::optional<CaptureSession> NimbraAppModel::selectedSession() const {
  if (selectedSessionID_) {
    for (const auto& session : sessions_) {
      if (session.id == *selectedSessionID_) return session;
    }
    return std::nullopt;
  }
  if (sessions_.empty()) return std::nullopt;
  return sessions_.front();
}

// --- Settings ---

void NimbraAppModel::saveCaptureSettings(std::function<void(bool written)> whenWritten) {
  if (!whenWritten) {
    UserDefaults::WriteBatch batch(UserDefaults::standard(), reportSettingsNotStored());
    storeCaptureSettings();
    return;
  }
  UserDefaults::WriteBatch batch(UserDefaults::standard(),
                                 [back = handle(), whenWritten = std::move(whenWritten)](bool written) {
                                   back.post([written, whenWritten](NimbraAppModel& model) {
                                     if (!written)
                                       model.setAlertMessage(settingsFileNotWrittenMessage(
                                           kSettingsNotStoredKey, kSettingsWaitForUnreadableFileKey));
                                     whenWritten(written);
                                   });
                                 });
  storeCaptureSettings();
}

void NimbraAppModel::storeCaptureSettings() {
  auto& defaults = UserDefaults::standard();
  TunnelManager::saveDefaultCaptureAction(defaultCaptureAction_);
  defaults.set(TunnelManager::kEnableMITMKey, enableMITM_);
  defaults.set(TunnelManager::kEnableDesktopProxyKey, enableMacOSProxy_ && dependencies_.tunnel->canModifySystemProxy());
  defaults.set(TunnelManager::kMITMAllowlistKey, toStringVector(mitmAllowlist_));
  defaults.set(TunnelManager::kMITMBypassListKey, toStringVector(mitmBypassList_));
  defaults.set(TunnelManager::kRedactDecryptedPayloadsKey, redactDecryptedPayloads_);
  defaults.set(TunnelManager::kRotateCaptureFilesKey, rotateCaptureFiles_);
  defaults.set(TunnelManager::kHeaderOnlyCaptureKey, headerOnlyCapture_);
  defaults.set(TunnelManager::kJsonlLimitKey,
               std::int64_t{std::clamp<qint64>(jsonlLimitMB_, 1, kMaximumStoredJsonlLimitMB)});
}

std::function<void(bool written)> NimbraAppModel::reportSettingsNotStored() const {
  return [back = handle()](bool written) {
    if (written) return;
    back.post([](NimbraAppModel& model) {
      model.setAlertMessage(settingsFileNotWrittenMessage(kSettingsNotStoredKey, kSettingsWaitForUnreadableFileKey));
    });
  };
}

QString NimbraAppModel::settingsFileNotWrittenMessage(std::string_view key, std::string_view whileUnreadableKey) {
  const auto& defaults = UserDefaults::standard();
  // A file left alone because it cannot be read is not one to check for write access.
  // The user's own folder as "~", so that the file's name still fits a two-line toast.
  if (defaults.isWaitingForUnreadableFile()) return qt::localizedFormat(whileUnreadableKey, displayedSettingsFilePath());
  // Why, as the notice of a file that cannot be read says it: the part refused and what is wrong.
  const auto refusal = defaults.writeRefusal().value_or(PathRefusal::because(PathRefusal::Reason::failed, defaults.filePath(), EIO));
  return qt::localizedFormat(key, displayedSettingsFilePath(),
                             QString::fromStdString(PathRefusalText::reason(refusal, defaults.filePath())));
}

void NimbraAppModel::applySettings() {
  // Every value takes effect now; the file follows in one write off the main thread, and only a
  // write that fails comes back.
  UserDefaults::WriteBatch batch(UserDefaults::standard(), reportSettingsNotStored());
  storeCaptureSettings();
  UserDefaults::standard().set(kAppearanceKey, std::string(to_string(appearance_)));
  nimbra::setInterfaceLanguage(to_string(interfaceLanguage_));
  publish(appliedInterfaceLanguage_, interfaceLanguage_, &NimbraAppModel::appliedInterfaceLanguageChanged);
  UserDefaults::standard().set(kMenuBarStatusKey, menuBarStatus_);
  applyAppearance();
}

namespace {

// What restoring the defaults resets: each stored key with the model's default for it. Restoring
// sets these values and counts these keys as the user's change, from this one list.
struct RestoredSetting {
  std::string_view key;
  void (*reset)(NimbraAppModel& model, bool canModifySystemProxy);
};
constexpr std::array kRestoredSettings = {
    RestoredSetting{TunnelManager::kDefaultCaptureActionKey,
                    [](NimbraAppModel& m, bool) { m.setDefaultCaptureAction(CaptureAction::full); }},
    RestoredSetting{TunnelManager::kEnableMITMKey, [](NimbraAppModel& m, bool) { m.setEnableMITM(false); }},
    RestoredSetting{TunnelManager::kEnableDesktopProxyKey,
                    [](NimbraAppModel& m, bool canModify) { m.setEnableMacOSProxy(canModify); }},
    RestoredSetting{TunnelManager::kRedactDecryptedPayloadsKey,
                    [](NimbraAppModel& m, bool) { m.setRedactDecryptedPayloads(false); }},
    RestoredSetting{TunnelManager::kRotateCaptureFilesKey, [](NimbraAppModel& m, bool) { m.setRotateCaptureFiles(true); }},
    RestoredSetting{TunnelManager::kHeaderOnlyCaptureKey, [](NimbraAppModel& m, bool) { m.setHeaderOnlyCapture(false); }},
    RestoredSetting{TunnelManager::kJsonlLimitKey,
                    [](NimbraAppModel& m, bool) { m.setJsonlLimitMB(NimbraAppModel::kDefaultJsonlLimitMB); }},
    RestoredSetting{NimbraAppModel::kAppearanceKey, [](NimbraAppModel& m, bool) { m.setAppearance(AppAppearance::system); }},
    RestoredSetting{kInterfaceLanguageDefaultsKey,
                    [](NimbraAppModel& m, bool) { m.setInterfaceLanguage(AppInterfaceLanguage::simplifiedChinese); }},
    RestoredSetting{NimbraAppModel::kMenuBarStatusKey, [](NimbraAppModel& m, bool) { m.setMenuBarStatus(true); }},
};

}  // namespace

void NimbraAppModel::restoreDefaultSettings() {
  const bool canModifySystemProxy = dependencies_.tunnel->canModifySystemProxy();
  std::array<std::string_view, kRestoredSettings.size()> keys{};
  for (std::size_t i = 0; i < kRestoredSettings.size(); ++i) {
    kRestoredSettings[i].reset(*this, canModifySystemProxy);
    keys[i] = kRestoredSettings[i].key;
  }
  auto& defaults = UserDefaults::standard();
  // One write for the reset values (applying reports how it went). In a run that started on these
  // very values because the file could not be read, they still go over what the file holds once
  // it can be read: the user asked for them.
  UserDefaults::WriteBatch batch(defaults);
  defaults.countAsChanged(keys);
  applySettings();
  // The language is stored only when it differs from the one in effect, which such a run took
  // from no file at all.
  if (defaults.unreadableFile())
    defaults.set(kInterfaceLanguageDefaultsKey, std::string(to_string(interfaceLanguage_)));
}

void NimbraAppModel::recordLegalConsent() {
  // Written off the main thread like any setting; a file that does not take it is said at once,
  // not found out at the next start when the consent is asked for again.
  UserDefaults::WriteBatch batch(UserDefaults::standard(), reportSettingsNotStored());
  nimbra::recordLegalConsent(UserDefaults::standard(), Scheduler::Clock::now());
}

void NimbraAppModel::applyAppearance() { emit appearanceApplied(appearance_); }

// --- Helpers ---

void NimbraAppModel::Handle::post(std::function<void(NimbraAppModel&)> task) const {
  mainThread->post([weak = model, task = std::move(task)] {
    if (const auto self = weak.lock()) task(**self);
  });
}

}  // namespace nimbra
