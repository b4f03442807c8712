#pragma once

#include <memory>

#include <QApplication>
#include <QTest>

#include "app/NimbraUpdater.h"
#include "platform/UserDefaults.h"
#include "ui/shell/NimbraApplicationDelegate.h"
#include "ui/shell/NimbraMainWindow.h"
#include "ui/shell/NimbraRootView.h"

namespace nimbra::test {

// Keys go where the window sends them: to the focused widget, through the window's shortcuts.
inline void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int times = 1) {
  for (int i = 0; i < times; ++i) QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// The application's main window around `root`, with its menus and their shortcuts, launched as
// the program launches it (no tray, not the direct-download edition) and made the active window:
// for tests that type into the whole window, where the Edit menu competes for the keys.
class LaunchedMainWindow {
 public:
  LaunchedMainWindow(NimbraRootView* root, Scheduler* scheduler) : window_(std::make_unique<NimbraMainWindow>(root)) {
    NimbraUpdater::Environment updaterEnvironment;
    updaterEnvironment.isDirectDownloadEdition = [] { return false; };
    updaterEnvironment.defaults = &UserDefaults::standard();
    updaterEnvironment.scheduler = scheduler;
    updater_ = std::make_unique<NimbraUpdater>(updaterEnvironment);
    NimbraApplicationDelegate::Environment delegateEnvironment;
    delegateEnvironment.model = &root->model();
    delegateEnvironment.isTrayAvailable = [] { return false; };
    delegateEnvironment.isDirectDownloadEdition = [] { return false; };
    delegateEnvironment.updater = updater_.get();
    delegateEnvironment.scheduler = scheduler;
    delegateEnvironment.defaults = &UserDefaults::standard();
    delegateEnvironment.exit = [](int) {};
    delegate_ = std::make_unique<NimbraApplicationDelegate>(std::move(delegateEnvironment), *window_);
    delegate_->willFinishLaunching();
    window_->show();
    delegate_->didFinishLaunching();
    window_->resize(NimbraMainWindow::kFirstSize);  // the offscreen screen is smaller than a real one
    QApplication::setActiveWindow(window_.get());
  }
  ~LaunchedMainWindow() {
    // The delegate holds the window's menus: it goes first.
    delegate_.reset();
    window_.reset();
  }
  LaunchedMainWindow(const LaunchedMainWindow&) = delete;
  LaunchedMainWindow& operator=(const LaunchedMainWindow&) = delete;

  NimbraMainWindow* window() const { return window_.get(); }
  NimbraApplicationDelegate* delegate() const { return delegate_.get(); }

 private:
  std::unique_ptr<NimbraMainWindow> window_;
  std::unique_ptr<NimbraUpdater> updater_;
  std::unique_ptr<NimbraApplicationDelegate> delegate_;
};

}  // namespace nimbra::test
