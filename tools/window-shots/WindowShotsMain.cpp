// Pictures of the main window for looking at layouts: every chosen page in the chosen colour
// schemes, interface languages and window sizes, optionally with an overlay up or capture
// running, written as PNG files. Pages render through the same page table the program uses, so
// a page shows up here as soon as its line is in the table.
//
//   nimbra-window-shots --out DIR [--sections capture,sessions,...] [--schemes light,dark]
//       [--languages zh-Hans,en] [--sizes 1200x780,1600x1000]
//       [--overlays none,notice,confirmation,legal,import-guide,setup-guide,settings-not-theirs,
//                   settings-link-nowhere,data-folder-link,data-folder-read-only]
//       [--capturing] [--capture-file FILE.jsonl] [--settle-ms 400]
//
// Settings and captures go to a temporary folder (XDG_CONFIG_HOME, XDG_DATA_HOME), never the
// user's; the desktop proxy settings are GSettings' in-memory backend. --capturing starts the
// real local proxy on a free loopback port. --capture-file copies a capture file into the
// temporary data folder first, so the sessions and dashboard pages have traffic to show.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise (use xvfb-run for X11).
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include "app/NimbraAppModel.h"
#include "app/NimbraLegalConsent.h"
#include "app/NimbraUpdater.h"
#include "app/QtLocalized.h"
#include "app/QtMainThreadExecutor.h"
#include "engine/TunnelManager.h"
#include "engine/UnreadableSettingsFileNotice.h"
#include "platform/ApplicationDataFolder.h"
#include "platform/UserDefaults.h"
#include "tests/support/LoopbackClient.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/shell/NimbraApplicationDelegate.h"
#include "ui/shell/NimbraMainWindow.h"
#include "ui/shell/NimbraOverlayHost.h"
#include "ui/shell/NimbraRootView.h"

namespace nimbra {
namespace {

struct Options {
  std::filesystem::path out;
  std::vector<std::string> sections{"capture", "sessions", "rules", "certificates", "settings"};
  std::vector<std::string> schemes{"light", "dark"};
  std::vector<std::string> languages{"zh-Hans", "en"};
  std::vector<QSize> sizes{QSize(1200, 780), QSize(1600, 1000)};
  std::vector<std::string> overlays{"none"};
  bool capturing = false;
  std::optional<std::filesystem::path> captureFile;
  int settleMs = 400;
};

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const auto item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!item.empty()) items.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (flag == "--out") options.out = value();
    else if (flag == "--sections") options.sections = splitList(value());
    else if (flag == "--schemes") options.schemes = splitList(value());
    else if (flag == "--languages") options.languages = splitList(value());
    else if (flag == "--overlays") options.overlays = splitList(value());
    else if (flag == "--capturing") options.capturing = true;
    else if (flag == "--capture-file") options.captureFile = value();
    else if (flag == "--settle-ms") options.settleMs = std::atoi(value().c_str());
    else if (flag == "--sizes") {
      options.sizes.clear();
      for (const auto& size : splitList(value())) {
        const auto x = size.find('x');
        if (x == std::string::npos) return std::nullopt;
        options.sizes.emplace_back(std::atoi(size.substr(0, x).c_str()), std::atoi(size.substr(x + 1).c_str()));
      }
    } else {
      return std::nullopt;
    }
  }
  if (options.out.empty()) return std::nullopt;
  return options;
}

void settle(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// A confirmation with a long message, to look at wrapping, the footnote and both buttons.
class SampleConfirmation final : public NimbraConfirmationContent {
 public:
  QString title() const override { return qt::localized("退出前请关闭系统代理"); }
  QString message() const override {
    return qt::localizedFormat("桌面的网页代理和安全网页代理仍指向 %@。\n直接退出会导致使用系统代理的应用暂时无法联网。",
                               QStringLiteral("127.0.0.1:8899"));
  }
  QString confirmTitle() const override { return qt::localized("仍然退出"); }
  QString cancelTitle() const override { return qt::localized("取消"); }
  QString footnote() const override { return qt::localized("打开网络设置"); }
  QString eyebrow() const override { return qt::localized("提示"); }
  QColor tint() const override { return nimbraCoral(); }
};

// The notices about a folder or link that is not used, in the words the program uses, for a
// settings folder of another user's, a link to the settings file into a disk that is not mounted,
// a data folder that is another user's link, and one the user made read-only. None for any other
// overlay name.
std::optional<QString> folderNotice(const std::string& overlay) {
  constexpr uid_t kSomeoneElse = 4242;
  const auto& settings = UserDefaults::standard().filePath();
  const auto dataFolder = applicationDataFolderPath();
  PathRefusal refusal;
  if (overlay == "settings-not-theirs" || overlay == "settings-link-nowhere") {
    UserDefaults::UnreadableFile unreadable;
    unreadable.problem = UserDefaults::UnreadableFile::Problem::cannotOpen;
    if (overlay == "settings-not-theirs") {
      refusal = {PathRefusal::Reason::anotherUsersFolder, settings.parent_path(), {}, kSomeoneElse, EPERM};
    } else {
      refusal = {PathRefusal::Reason::missing, "/media/dotfiles-disk", settings, 0, ENOENT};
    }
    unreadable.systemError = refusal.systemError;
    unreadable.refusal = refusal;
    return QString::fromStdString(UnreadableSettingsFileNotice::text(
        unreadable, UserDefaults::standard(), UnreadableSettingsFileNotice::Moment::atStart));
  }
  if (overlay == "data-folder-link") {
    refusal = {PathRefusal::Reason::anotherUsersLink, dataFolder, {}, kSomeoneElse, EPERM};
  } else if (overlay == "data-folder-read-only") {
    refusal = {PathRefusal::Reason::readOnly, dataFolder, {}, 0, EACCES};
  } else {
    return std::nullopt;
  }
  return QString::fromStdString(ManagerError::appGroupUnavailable(dataFolder, refusal).localizedDescription());
}

AppInterfaceLanguage languageOf(const std::string& code) {
  return appInterfaceLanguageFromCode(code).value_or(AppInterfaceLanguage::simplifiedChinese);
}

int run(int argc, char** argv, const Options& options) {
  QApplication application(argc, argv);
  auto mainThread = std::make_shared<QtMainThreadExecutor>();
  TunnelManager::installMainThreadExecutor(mainThread);
  NimbraAppearance::instance().install();
  if (options.captureFile) {
    const auto folder = TunnelManager::appGroupContainerURL();
    if (!folder) {
      std::cerr << "no data folder\n";
      return 1;
    }
    std::filesystem::copy_file(*options.captureFile, *folder / TunnelManager::kCaptureFileName,
                               std::filesystem::copy_options::overwrite_existing);
  }
  if (options.capturing)
    UserDefaults::standard().set(TunnelManager::kPortKey, std::int64_t{testing::unusedLoopbackPort()});
  // A returning user: the first start's consent would cover every page.
  recordLegalConsent();

  NimbraAppModel::Dependencies dependencies;
  dependencies.mainThread = mainThread;
  auto* root = new NimbraRootView(std::move(dependencies));
  NimbraMainWindow window(root);
  NimbraApplicationDelegate::Environment environment;
  environment.isDirectDownloadEdition = [] { return NimbraUpdater::isDirectDownloadEdition(); };
  environment.updater = &NimbraUpdater::shared();
  NimbraApplicationDelegate delegate(std::move(environment), window);
  delegate.willFinishLaunching();
  window.show();
  delegate.didFinishLaunching();
  NimbraAppModel& model = root->model();
  settle(options.settleMs);
  if (options.capturing) {
    model.setEnableMacOSProxy(false);
    model.toggleCapture();
    // Long enough for several petals to be on their way down.
    settle(3500);
  }

  std::filesystem::create_directories(options.out);
  int written = 0;
  for (const auto& language : options.languages) {
    model.setInterfaceLanguage(languageOf(language));
    model.applySettings();
    for (const auto& scheme : options.schemes) {
      NimbraAppearance::instance().setPreference(scheme == "dark" ? NimbraAppearance::Preference::dark
                                                                  : NimbraAppearance::Preference::light);
      for (const QSize& size : options.sizes) {
        window.resize(size);
        for (const auto& sectionName : options.sections) {
          const auto section = nimbraSectionFromString(sectionName);
          if (!section) {
            std::cerr << "unknown section " << sectionName << "\n";
            return 2;
          }
          model.setSelectedSection(*section);
          for (const auto& overlay : options.overlays) {
            if (overlay == "notice") {
              model.setAlertMessage(qt::localizedFormat(
                  "桌面的网页代理和安全网页代理仍指向 %@。\n直接退出会导致使用系统代理的应用暂时无法联网。",
                  QStringLiteral("127.0.0.1:8899")));
            } else if (overlay == "confirmation") {
              root->overlayHost().requestExportConfirmation(std::make_shared<SampleConfirmation>(), [] {});
            } else if (overlay == "legal") {
              root->overlayHost().requestLegalDocument(NimbraLegalDocument::privacyPolicy);
            } else if (overlay == "import-guide") {
              root->overlayHost().requestImportGuide([] {});
            } else if (overlay == "setup-guide") {
              model.setProxySetupGuidePresented(true);
            } else if (const auto notice = folderNotice(overlay)) {
              model.setAlertMessage(notice);
            }
            settle(options.settleMs);
            const QString name = QStringLiteral("%1%2-%3-%4-%5x%6%7.png")
                                     .arg(QString::fromStdString(sectionName))
                                     .arg(overlay == "none" ? QString() : QStringLiteral("-") + QString::fromStdString(overlay))
                                     .arg(QString::fromStdString(scheme))
                                     .arg(QString::fromStdString(language))
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(options.capturing ? QStringLiteral("-capturing") : QString());
            const auto path = options.out / name.toStdString();
            if (!window.grab().save(QString::fromStdString(path.string()))) {
              std::cerr << "cannot write " << path << "\n";
              return 1;
            }
            std::cout << path.string() << "\n";
            ++written;
            if (overlay == "notice" || folderNotice(overlay)) model.setAlertMessage(std::nullopt);
            if (overlay == "confirmation") root->overlayHost().dismissCaptureExportConfirmation();
            if (overlay == "legal") root->overlayHost().dismissLegalDocument();
            if (overlay == "import-guide") root->overlayHost().cancelRulesImportGuide();
            if (overlay == "setup-guide") model.setProxySetupGuidePresented(false);
            if (overlay != "none") settle(options.settleMs);
          }
        }
      }
    }
  }
  if (options.capturing) {
    bool stopped = false;
    TunnelManager::shared().shutdown([&] { stopped = true; });
    for (int i = 0; i < 50 && !stopped; ++i) settle(100);
  }
  return written > 0 ? 0 : 1;
}

}  // namespace
}  // namespace nimbra

int main(int argc, char** argv) {
  const auto options = nimbra::parse(argc, argv);
  if (!options) {
    std::cerr << "usage: nimbra-window-shots --out DIR [--sections a,b] [--schemes light,dark] [--languages zh-Hans,en]\n"
                 "       [--sizes 1200x780,1600x1000] [--overlays none,notice,confirmation,legal,import-guide,setup-guide,\n"
                 "        settings-not-theirs,settings-link-nowhere,data-folder-link,data-folder-read-only] [--capturing]\n"
                 "       [--capture-file FILE.jsonl] [--settle-ms N]\n";
    return 2;
  }
  // Never the user's settings, captures or desktop proxy.
  const std::string temporary = std::filesystem::temp_directory_path() / "nimbra-window-shots-XXXXXX";
  std::vector<char> pattern(temporary.begin(), temporary.end());
  pattern.push_back('\0');
  if (!::mkdtemp(pattern.data())) return 1;
  const std::filesystem::path folder(pattern.data());
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
  std::filesystem::create_directories(folder / "runtime");
  std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::setenv("NIMBRA_IGNORE_DESKTOP_SETTINGS", "1", 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const int result = nimbra::run(argc, argv, *options);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return result;
}
