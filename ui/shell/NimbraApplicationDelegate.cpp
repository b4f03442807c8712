#include "ui/shell/NimbraApplicationDelegate.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>

#include "app/NimbraAppModel.h"
#include "app/NimbraUpdater.h"
#include "app/QtLocalized.h"
#include "app/Scheduler.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraLogoView.h"
#include "ui/shell/NimbraMainWindow.h"
#include "ui/shell/NimbraRootView.h"
#include "ui/shell/NimbraStatusItemSymbol.h"

namespace nimbra {

NimbraApplicationDelegate::NimbraApplicationDelegate(Environment environment, NimbraMainWindow& window, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), window_(window), alive_(std::make_shared<bool>(true)) {
  window_.setCloseRequestHandler([this] { return handleCloseRequest(); });
}

NimbraApplicationDelegate::~NimbraApplicationDelegate() {
  *alive_ = false;
  removeObservers();
  window_.setCloseRequestHandler({});
  delete statusItem_;
  delete statusMenu_;
}

// --- Launch and end ---

void NimbraApplicationDelegate::willFinishLaunching() {
  if (environment_.updater) {
    environment_.updater->setQuitPath(this);
    environment_.updater->configure();
    connect(environment_.updater, &NimbraUpdater::canCheckForUpdatesChanged, this,
            &NimbraApplicationDelegate::updateCheckForUpdatesItem);
  }
  buildMenus();
}

void NimbraApplicationDelegate::didFinishLaunching() {
  updateStatusItem();
  if (environment_.defaults && defaultsObserver_ == 0) {
    // Observers run on the thread that changed a setting; the tray is the main thread's.
    defaultsObserver_ = environment_.defaults->addObserver([this, alive = std::weak_ptr<bool>(alive_)](const std::string&) {
      if (alive.expired()) return;
      QMetaObject::invokeMethod(this, &NimbraApplicationDelegate::updateStatusItem, Qt::QueuedConnection);
    });
  }
  languageObserver_ = NotificationCenter::defaultCenter().addObserver(
      std::string(kInterfaceLanguageDidChangeNotification), [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        QMetaObject::invokeMethod(
            this,
            [this] { retitleMenus(); },
            Qt::QueuedConnection);
      });
}

void NimbraApplicationDelegate::willTerminate() {
  // By now normally nothing is left to stop; a desktop proxy still pointing here is let go.
  if (environment_.model && !terminated_) {
    terminated_ = true;
    environment_.model->stopCaptureAtExit();
  }
  removeObservers();
}

void NimbraApplicationDelegate::removeObservers() {
  if (environment_.defaults && defaultsObserver_ != 0) {
    environment_.defaults->removeObserver(defaultsObserver_);
    defaultsObserver_ = 0;
  }
  languageObserver_.reset();
}

// --- Menus ---

QMenuBar* NimbraApplicationDelegate::menuBar() const { return window_.menuBar(); }

void NimbraApplicationDelegate::sendToFocusWidget(const char* slot) {
  // Like the responder chain: the focused control does the edit when it knows how.
  QWidget* focus = QApplication::focusWidget();
  while (focus) {
    if (focus->metaObject()->indexOfMethod(QMetaObject::normalizedSignature((QByteArray(slot) + "()").constData())) >= 0) {
      QMetaObject::invokeMethod(focus, slot);
      return;
    }
    focus = focus->parentWidget();
  }
}

QAction* NimbraApplicationDelegate::titled(QAction* action, std::string_view key) {
  // A tray menu given up with its item leaves its entries behind.
  std::erase_if(titles_, [](const Title& title) { return !title.action; });
  action->setText(qt::localized(key));
  titles_.push_back({action, key});
  return action;
}

QMenu* NimbraApplicationDelegate::addTitledMenu(QMenuBar* bar, std::string_view key) {
  QMenu* menu = bar->addMenu(qt::localized(key));
  titles_.push_back({menu->menuAction(), key});
  return menu;
}

void NimbraApplicationDelegate::buildMenus() {
  auto* bar = new QMenuBar(&window_);
  setNimbraAccessibleName(bar, QStringLiteral("Nimbra Zorve"));

  QMenu* application = bar->addMenu(QStringLiteral("Nimbra Zorve"));
  application->setObjectName(QStringLiteral("applicationMenu"));
  QAction* about = titled(application->addAction(QString()), localizationKey("关于 Nimbra Zorve"));
  connect(about, &QAction::triggered, this, [this] {
    auto* box = new QMessageBox(&window_);
    closeNimbraDialogWhenDone(box);
    box->setWindowTitle(qt::localized("关于 Nimbra Zorve"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Nimbra Zorve"));
    box->setInformativeText(qt::localizedFormat("版本 %@", QStringLiteral(NIMBRA_VERSION)));
    QPixmap logo(96, 96);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    NimbraLogoView::paint(painter, QRectF(0, 0, 96, 96));
    painter.end();
    box->setIconPixmap(logo);
    box->open();
  });
  application->addSeparator();
  const bool directDownload = environment_.isDirectDownloadEdition && environment_.isDirectDownloadEdition();
  if (directDownload) {
    QAction* check = titled(application->addAction(QString()), localizationKey("检查更新…"));
    check->setObjectName(QStringLiteral("checkForUpdates"));
    checkForUpdates_ = check;
    updateCheckForUpdatesItem();
    connect(check, &QAction::triggered, this, [this, check] {
      if (environment_.updater) environment_.updater->checkForUpdates(check);
    });
    application->addSeparator();
  }
  QAction* hide = titled(application->addAction(QString()), localizationKey("隐藏 Nimbra Zorve"));
  hide->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  connect(hide, &QAction::triggered, this, [this] { handleCloseRequest(); });
  application->addSeparator();
  QAction* quit = titled(application->addAction(QString()), localizationKey("退出 Nimbra Zorve"));
  quit->setObjectName(QStringLiteral("quit"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->setShortcutContext(Qt::ApplicationShortcut);
  connect(quit, &QAction::triggered, this, [this] { requestQuit(QuitSource::user); });

  QMenu* edit = addTitledMenu(bar, localizationKey("编辑"));
  const auto addEdit = [&](std::string_view key, QKeySequence shortcut, const char* slot) {
    QAction* action = titled(edit->addAction(QString()), key);
    action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [this, slot] { sendToFocusWidget(slot); });
  };
  addEdit(localizationKey("撤销"), QKeySequence(Qt::CTRL | Qt::Key_Z), "undo");
  addEdit(localizationKey("重做"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "redo");
  edit->addSeparator();
  addEdit(localizationKey("剪切"), QKeySequence(Qt::CTRL | Qt::Key_X), "cut");
  addEdit(localizationKey("复制"), QKeySequence(Qt::CTRL | Qt::Key_C), "copy");
  addEdit(localizationKey("粘贴"), QKeySequence(Qt::CTRL | Qt::Key_V), "paste");
  addEdit(localizationKey("全选"), QKeySequence(Qt::CTRL | Qt::Key_A), "selectAll");

  QMenu* windows = addTitledMenu(bar, localizationKey("窗口"));
  QAction* minimize = titled(windows->addAction(QString()), localizationKey("最小化"));
  minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  connect(minimize, &QAction::triggered, &window_, &QWidget::showMinimized);
  QAction* zoom = titled(windows->addAction(QString()), localizationKey("缩放"));
  connect(zoom, &QAction::triggered, this, [this] {
    if (window_.isMaximized()) window_.showNormal();
    else window_.showMaximized();
  });
  windows->addSeparator();
  QAction* front = titled(windows->addAction(QString()), localizationKey("全部置于前面"));
  connect(front, &QAction::triggered, this, &NimbraApplicationDelegate::showMainWindow);

  window_.setMenuBar(bar);
}

void NimbraApplicationDelegate::retitleMenus() {
  // The same bar, menus and items, renamed: a bar replaced as a whole would leave a screen reader
  // holding a menu bar that is gone, and tell it the old one's news after the new one's.
  for (const auto& [action, key] : titles_) {
    if (action) action->setText(qt::localized(key));
  }
}

void NimbraApplicationDelegate::updateCheckForUpdatesItem() {
  if (checkForUpdates_) checkForUpdates_->setEnabled(environment_.updater && environment_.updater->validateMenuItem(checkForUpdates_));
}

// --- Tray item ---

QMenu* NimbraApplicationDelegate::makeStatusMenu() {
  auto* menu = new QMenu();
  menu->setTitle(QStringLiteral("Nimbra Zorve"));
  QAction* open = titled(menu->addAction(QString()), localizationKey("打开 Nimbra Zorve"));
  connect(open, &QAction::triggered, this, &NimbraApplicationDelegate::showMainWindow);
  menu->addSeparator();
  QAction* quit = titled(menu->addAction(QString()), localizationKey("退出 Nimbra Zorve"));
  connect(quit, &QAction::triggered, this, [this] { requestQuit(QuitSource::user); });
  return menu;
}

void NimbraApplicationDelegate::updateStatusItem() {
  // The same reading as the model's setting, so the settings page and the tray agree.
  const bool wanted = !environment_.defaults || NimbraAppModel::storedMenuBarStatus(*environment_.defaults);
  const bool available = environment_.isTrayAvailable && environment_.isTrayAvailable();
  if (wanted && available) {
    if (statusItem_) return;  // an existing item is not changed
    statusItem_ = new QSystemTrayIcon(nimbraStatusItemIcon(), this);
    statusItem_->setToolTip(QStringLiteral("Nimbra Zorve"));
    statusMenu_ = makeStatusMenu();
    statusItem_->setContextMenu(statusMenu_);
    connect(statusItem_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) showMainWindow();
    });
    statusItem_->show();
    return;
  }
  if (statusItem_) {
    statusItem_->hide();
    delete statusItem_;
    delete statusMenu_;
  }
  // Without a tray item a hidden window could not be reached any more: keep it in the task bar.
  if (!window_.isVisible()) window_.showMinimized();
}

// --- Window ---

bool NimbraApplicationDelegate::handleCloseRequest() {
  if (quitting_) return true;
  if (statusItem_) {
    window_.hide();
  } else {
    window_.showMinimized();
  }
  return false;
}

void NimbraApplicationDelegate::showMainWindow() {
  // One main-loop turn later, as the window may be in the middle of hiding.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (window_.isMinimized()) window_.showNormal();
        window_.show();
        window_.raise();
        window_.activateWindow();
      },
      Qt::QueuedConnection);
}

// --- Quitting ---

void NimbraApplicationDelegate::requestQuit(QuitSource source) {
  if (waitingForShutdown_) return;  // a quit is already being carried out
  if (quitAlert_) {
    // The user asking again finds the question still open. A signal, the session's end or an
    // update does not wait for an answer nobody may be there to give: the alert goes and the
    // application quits.
    if (source == QuitSource::user) {
      quitAlert_->raise();
      return;
    }
    QMessageBox* alert = quitAlert_;
    quitAlert_.clear();
    alert->disconnect(this);
    alert->hide();
    alert->deleteLater();
  }
  if (source == QuitSource::user && environment_.model && environment_.model->quitLeavesDesktopProxyPointingHere()) {
    showQuitAlert();
    return;
  }
  beginShutdown();
}

void NimbraApplicationDelegate::showQuitAlert() {
  auto* box = new QMessageBox(QMessageBox::Warning, qt::localized("退出前请关闭系统代理"), qt::localized("退出前请关闭系统代理"),
                              QMessageBox::NoButton, &window_);
  closeNimbraDialogWhenDone(box);
  // Done, it may stay a moment for a screen reader; the next request to quit asks anew.
  connect(box, &QDialog::finished, this, [this, box] {
    if (quitAlert_ == box) quitAlert_.clear();
  });
  box->setTextFormat(Qt::PlainText);
  const QString address = environment_.model ? environment_.model->localProxyAddress() : QString();
  box->setInformativeText(qt::localizedFormat(
      "桌面的网页代理和安全网页代理仍指向 %@。\n直接退出会导致使用系统代理的应用暂时无法联网。", address));
  QPushButton* openSettings = box->addButton(qt::localized("打开网络设置"), QMessageBox::ActionRole);
  QPushButton* quitAnyway = box->addButton(qt::localized("仍然退出"), QMessageBox::DestructiveRole);
  QPushButton* cancel = box->addButton(qt::localized("取消"), QMessageBox::RejectRole);
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  connect(box, &QMessageBox::buttonClicked, this, [this, openSettings, quitAnyway](QAbstractButton* clicked) {
    if (clicked == openSettings) {
      // The model's way, which says so in a notice when the desktop has no settings program.
      if (NimbraRootView* root = window_.rootView()) root->model().openNetworkSettings();
      return;
    }
    if (clicked == quitAnyway) {
      // After this turn, once the alert has closed.
      QMetaObject::invokeMethod(this, &NimbraApplicationDelegate::beginShutdown, Qt::QueuedConnection);
    }
  });
  quitAlert_ = box;
  box->open();
}

void NimbraApplicationDelegate::beginShutdown() {
  if (waitingForShutdown_) return;
  waitingForShutdown_ = true;
  quitting_ = true;
  std::weak_ptr<bool> alive = alive_;
  if (environment_.model) {
    environment_.model->shutDownCapture([this, alive] {
      if (alive.expired()) return;
      QMetaObject::invokeMethod(this, &NimbraApplicationDelegate::finishQuit, Qt::QueuedConnection);
    });
  } else {
    QMetaObject::invokeMethod(this, &NimbraApplicationDelegate::finishQuit, Qt::QueuedConnection);
  }
  // A shutdown that hangs (a server that does not stop) must not keep the session from ending:
  // the desktop proxy is put back at once and the application ends all the same.
  if (environment_.scheduler) {
    environment_.scheduler->schedule(environment_.quitTimeout, this, [this] {
      if (finishing_) return;
      if (environment_.model) environment_.model->handDesktopProxyBackNow();
      finishQuit();
    });
  }
}

void NimbraApplicationDelegate::finishQuit() {
  if (finishing_) return;
  finishing_ = true;
  const auto end = [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    waitingForShutdown_ = false;
    if (environment_.exit) environment_.exit(0);
  };
  // Every quit lets a verified update install itself before the process ends.
  if (environment_.updater) environment_.updater->installPendingUpdate(end);
  else end();
}

}  // namespace nimbra
