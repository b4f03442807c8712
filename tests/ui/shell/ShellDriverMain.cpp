// The program as the process tests run it: the same entry (runNimbraApplication) with hooks that
// a test drives from the command line and that report on standard output, one line each:
//   launched          launch has finished
//   capturing         capture is running (after --start-capture PORT)
//   shown             the window was shown again after --hide (a second start raised it)
//   consent           the first start's consent is up
//                     (after --first-start; without it the consent is on record beforehand)
//   quit-alert        after --ask-to-quit: the user's quit (Ctrl+Q) was asked for and the
//                     quit alert is open; "no-quit-alert" when the quit went ahead without it.
//                     With --start-capture, the quit is asked for once capture runs.
//   desktop-dialog    after --export: the export's save window is one the desktop draws
//   toolkit-dialog TITLE|BUTTON
//                     after --export: the export's save window is Qt's own, with its title and
//                     the label of its save button
//   exported PATH     after --export: the capture file was copied to PATH
//   alert TEXT        after --report-alerts: the notice the window shows, each time one is put up
//                     (the one up at launch included); with --dismiss-alerts as well, each is then
//                     dismissed as the user's OK would
// With --refuse-consent as well, the consent is then refused. --language CODE sets the interface
// language before the start. With --export, the program answers Sync() of
// org.nimbra.test.FileWindowBarrier at /org/nimbra/test/FileWindowBarrier on the session bus from
// its main thread, so a test's desktop portal can tell when the program has seen its reply, and
// starts the export once a desktop portal, if there is one, has answered.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QEvent>
#include <QFileDialog>

#include "app/NimbraAppModel.h"
#include "app/NimbraLegalConsent.h"
#include "engine/TunnelManager.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "ui/shell/NimbraApplication.h"
#include "ui/shell/NimbraApplicationDelegate.h"
#include "ui/shell/NimbraLegalOverlay.h"
#include "ui/shell/NimbraMainWindow.h"
#include "ui/shell/NimbraOverlayHost.h"
#include "ui/shell/NimbraRootView.h"
#include "ui/kit/NimbraButton.h"

namespace {

void report(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

class ShowReporter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) report("shown");
    return false;
  }
};

// Tells which save window the export opened, once.
class SaveWindowReporter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QFileDialog*>(watched);
    if (event->type() == QEvent::Show && dialog && !reported_) {
      reported_ = true;
      // A desktop's dialog stands in for the widget, which then is never put on screen.
      if (dialog->testAttribute(Qt::WA_DontShowOnScreen)) {
        report("desktop-dialog");
      } else {
        const QString line = QStringLiteral("toolkit-dialog ") + dialog->windowTitle() + u'|' +
                             dialog->labelText(QFileDialog::Accept);
        report(line.toUtf8().constData());
      }
    }
    return false;
  }

 private:
  bool reported_ = false;
};

// Answers a test portal's Sync() from the main thread, after what the program received before it.
class FileWindowBarrier : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.nimbra.test.FileWindowBarrier")

 public:
  using QObject::QObject;

 public slots:
  void Sync() {}
};

}  // namespace

int main(int argc, char** argv) {
  int capturePort = 0;
  bool hide = false;
  bool firstStart = false;
  bool refuseConsent = false;
  bool askToQuit = false;
  bool exportCapture = false;
  bool reportAlerts = false;
  bool dismissAlerts = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ask-to-quit") == 0) askToQuit = true;
    if (std::strcmp(argv[i], "--start-capture") == 0 && i + 1 < argc) capturePort = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--hide") == 0) hide = true;
    if (std::strcmp(argv[i], "--first-start") == 0) firstStart = true;
    if (std::strcmp(argv[i], "--refuse-consent") == 0) refuseConsent = true;
    if (std::strcmp(argv[i], "--export") == 0) exportCapture = true;
    if (std::strcmp(argv[i], "--report-alerts") == 0) reportAlerts = true;
    if (std::strcmp(argv[i], "--dismiss-alerts") == 0) dismissAlerts = true;
    if (std::strcmp(argv[i], "--language") == 0 && i + 1 < argc) nimbra::setInterfaceLanguage(argv[++i]);
  }
  if (!firstStart) nimbra::recordLegalConsent();
  nimbra::NimbraLaunchOptions options;
  options.onLaunched = [capturePort, hide, firstStart, refuseConsent, askToQuit,
                        exportCapture, reportAlerts, dismissAlerts](nimbra::NimbraRunningApplication& running) {
    if (reportAlerts) {
      const auto reportAlert = [&model = running.model, dismissAlerts] {
        if (!model.alertMessage()) return;
        report(("alert " + model.alertMessage()->toStdString()).c_str());
        if (dismissAlerts)
          QMetaObject::invokeMethod(&model, [&model] { model.setAlertMessage(std::nullopt); }, Qt::QueuedConnection);
      };
      reportAlert();
      QObject::connect(&running.model, &nimbra::NimbraAppModel::alertMessageChanged, &running.model, reportAlert);
    }
    const auto askForTheQuit = [&delegate = running.delegate] {
      delegate.requestQuit(nimbra::NimbraApplicationDelegate::QuitSource::user);
      report(delegate.quitAlert() ? "quit-alert" : "no-quit-alert");
    };
    if (firstStart) {
      auto& host = running.root.overlayHost();
      auto* consent = qobject_cast<nimbra::NimbraLegalOverlay*>(host.overlay(nimbra::NimbraOverlayHost::Layer::consent));
      if (consent && consent->requiresConsent()) report("consent");
      if (consent && refuseConsent) consent->refuseButton()->click();
    }
    if (capturePort > 0) {
      nimbra::UserDefaults::standard().set(nimbra::TunnelManager::kPortKey, std::int64_t{capturePort});
      auto& model = running.model;
      QObject::connect(&model, &nimbra::NimbraAppModel::statusChanged, &model, [&model, askToQuit, askForTheQuit] {
        static bool reported = false;
        if (!reported && model.status() == nimbra::TunnelManager::Status::connected) {
          reported = true;
          report("capturing");
          if (askToQuit) QMetaObject::invokeMethod(&model, askForTheQuit, Qt::QueuedConnection);
        }
      });
      model.setEnableMacOSProxy(true);
      model.toggleCapture();
    }
    if (hide) {
      running.window.hide();
      running.window.installEventFilter(new ShowReporter(&running.window));
    }
    report("launched");
    if (exportCapture) {
      QDBusConnection::sessionBus().registerObject(QStringLiteral("/org/nimbra/test/FileWindowBarrier"),
                                                   new FileWindowBarrier(&running.window),
                                                   QDBusConnection::ExportAllSlots);
      qApp->installEventFilter(new SaveWindowReporter(&running.window));
      // A portal's platform theme asked the portal for its file chooser's version as the program
      // started; an answer to the same question on the same connection comes after that one.
      QDBusMessage question = QDBusMessage::createMethodCall(
          QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
          QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
      question << QStringLiteral("org.freedesktop.portal.FileChooser") << QStringLiteral("version");
      auto* answer = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(question), &running.window);
      QObject::connect(answer, &QDBusPendingCallWatcher::finished, &running.model, [&model = running.model](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        model.exportCaptureFile("capture-log-path", QStringLiteral("Nimbra-Zorve-Capture.jsonl"),
                                [](const std::filesystem::path& copy) { report(("exported " + copy.string()).c_str()); });
      });
    }
    if (askToQuit && capturePort == 0) QMetaObject::invokeMethod(&running.model, askForTheQuit, Qt::QueuedConnection);
  };
  return nimbra::runNimbraApplication(argc, argv, options);
}

#include "ShellDriverMain.moc"
