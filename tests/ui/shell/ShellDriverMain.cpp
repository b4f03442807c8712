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
// With --refuse-consent as well, the consent is then refused.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QEvent>

#include "app/NimbraAppModel.h"
#include "app/NimbraLegalConsent.h"
#include "engine/TunnelManager.h"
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

}  // namespace

int main(int argc, char** argv) {
  int capturePort = 0;
  bool hide = false;
  bool firstStart = false;
  bool refuseConsent = false;
  bool askToQuit = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ask-to-quit") == 0) askToQuit = true;
    if (std::strcmp(argv[i], "--start-capture") == 0 && i + 1 < argc) capturePort = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--hide") == 0) hide = true;
    if (std::strcmp(argv[i], "--first-start") == 0) firstStart = true;
    if (std::strcmp(argv[i], "--refuse-consent") == 0) refuseConsent = true;
  }
  if (!firstStart) nimbra::recordLegalConsent();
  nimbra::NimbraLaunchOptions options;
  options.onLaunched = [capturePort, hide, firstStart, refuseConsent,
                        askToQuit](nimbra::NimbraRunningApplication& running) {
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
    if (askToQuit && capturePort == 0) QMetaObject::invokeMethod(&running.model, askForTheQuit, Qt::QueuedConnection);
  };
  return nimbra::runNimbraApplication(argc, argv, options);
}
