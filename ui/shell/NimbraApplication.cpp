#include "ui/shell/NimbraApplication.h"

#include <memory>

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/NimbraAppModel.h"
#include "app/NimbraUpdater.h"
#include "platform/ApplicationIdentity.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/shell/NimbraApplicationDelegate.h"
#include "ui/shell/NimbraMainWindow.h"
#include "ui/shell/NimbraQuitSignals.h"
#include "ui/shell/NimbraRootView.h"
#include "ui/shell/NimbraSaveDialog.h"
#include "ui/shell/NimbraSingleInstance.h"
#include "ui/updater/UpdateDialogs.h"

// The application icon lives in this library's resources.
static void initializeShellResources() { Q_INIT_RESOURCE(nimbra_shell_resources); }

namespace nimbra {
namespace {

// Tells once, after the first paint of the watched widget has reached the screen.
class FirstFrameWatcher : public QObject {
 public:
  FirstFrameWatcher(QWidget* widget, std::function<void()> done) : QObject(widget), done_(std::move(done)) {
    widget->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && done_) {
      watched->removeEventFilter(this);
      // The painting of this event and its flush come first.
      QTimer::singleShot(0, this, [this] {
        auto done = std::move(done_);
        done_ = nullptr;
        if (done) done();
      });
    }
    return false;
  }

 private:
  std::function<void()> done_;
};

// Shows `message` once as the window's notice: at once when no other notice is up, else as soon as
// that one is dismissed (a notice the model already had at start is not covered up). Put up after
// the dismissal has been told to everyone, not in the middle of telling it.
void tellOnceWhenNoticeIsFree(NimbraAppModel& model, QString message) {
  if (!model.alertMessage()) {
    model.setAlertMessage(std::move(message));
    return;
  }
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(&model, &NimbraAppModel::alertMessageChanged, &model,
                                 [&model, connection, message = std::move(message)] {
                                   if (model.alertMessage()) return;
                                   QObject::disconnect(*connection);
                                   QMetaObject::invokeMethod(&model, [&model, message] {
                                     if (model.alertMessage()) {
                                       tellOnceWhenNoticeIsFree(model, message);
                                     } else {
                                       model.setAlertMessage(message);
                                     }
                                   }, Qt::QueuedConnection);
                                 });
}

}  // namespace

// The window and everything that lives as long as it; returns the event loop's exit code. The
// model is gone (its statistics written) when this returns.
int runWindow(QApplication& application, NimbraSingleInstance& instance, NimbraQuitSignals& quitSignals,
              const NimbraLaunchOptions& options) {
  auto saveDialog = std::make_shared<NimbraSaveDialog>();
  // The model completes the rest with the real ones: the capture engine on the Qt main thread.
  NimbraAppModel::Dependencies dependencies;
  dependencies.saveLocationPicker = saveDialog;
  auto* root = new NimbraRootView(std::move(dependencies));
  NimbraMainWindow window(root);
  saveDialog->setWindow(&window);

  NimbraUpdater& updater = NimbraUpdater::shared();
  UpdateDialogs updateDialogs(&window);
  updater.setUserDriver(&updateDialogs);

  NimbraApplicationDelegate::Environment environment;
  environment.model = &root->model();
  environment.isTrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  environment.isDirectDownloadEdition = [] { return NimbraUpdater::isDirectDownloadEdition(); };
  environment.updater = &updater;
  environment.scheduler = &root->model().scheduler();
  environment.defaults = &UserDefaults::standard();
  environment.exit = [](int code) { QCoreApplication::exit(code); };
  NimbraApplicationDelegate delegate(std::move(environment), window);

  NimbraRunningApplication running{window, *root, root->model(), delegate};
  if (options.onFirstFrame) {
    new FirstFrameWatcher(root, [&running, onFirstFrame = options.onFirstFrame] { onFirstFrame(running); });
  }

  delegate.willFinishLaunching();
  window.show();
  delegate.didFinishLaunching();
  // Without a lock a second start opens a second window; the user is told why, once.
  if (auto notice = instance.runsAloneNotice()) tellOnceWhenNoticeIsFree(root->model(), std::move(*notice));

  QObject::connect(&instance, &NimbraSingleInstance::raiseRequested, &delegate, &NimbraApplicationDelegate::showMainWindow);
  QObject::connect(&quitSignals, &NimbraQuitSignals::quitRequested, &delegate,
                   [&delegate](int) { delegate.requestQuit(NimbraApplicationDelegate::QuitSource::signal); });
  // Logging out: the session ends only after the quit path ran (or its bounded wait passed).
  QObject::connect(&application, &QGuiApplication::commitDataRequest, &delegate, [&delegate](QSessionManager& manager) {
    manager.setRestartHint(QSessionManager::RestartNever);
    delegate.requestQuit(NimbraApplicationDelegate::QuitSource::sessionEnd);
    QEventLoop waiting;
    QTimer::singleShot(std::chrono::seconds(5), &waiting, &QEventLoop::quit);
    waiting.exec();
  });

  if (options.onLaunched) options.onLaunched(running);
  const int code = QApplication::exec();

  delegate.willTerminate();
  updater.setUserDriver(nullptr);
  updater.setQuitPath(nullptr);
  return code;
}

int runNimbraApplication(int argc, char** argv, NimbraLaunchOptions options) {
  QApplication application(argc, argv);
  initializeShellResources();
  QApplication::setApplicationDisplayName(QStringLiteral("Nimbra Zorve"));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kApplicationIdentifier.data(),
                                                          static_cast<int>(kApplicationIdentifier.size())));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/nimbra/icons/org.nimbra.zorve.svg")));
  // Closing the window hides or minimizes it; only the quit path ends the application.
  QApplication::setQuitOnLastWindowClosed(false);

  NimbraSingleInstance instance;
  if (instance.start() == NimbraSingleInstance::Role::secondary) return 0;
  NimbraQuitSignals quitSignals;

  NimbraAppearance::instance().install();

  const int code = runWindow(application, instance, quitSignals, options);
  instance.close();
  NimbraUpdater::shared().relaunchIfRequested();
  return code;
}

}  // namespace nimbra
