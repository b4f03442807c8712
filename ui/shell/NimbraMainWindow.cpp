#include "ui/shell/NimbraMainWindow.h"

#include <algorithm>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "ui/shell/NimbraRootView.h"

namespace nimbra {

NimbraMainWindow::NimbraMainWindow(NimbraRootView* root, QWidget* parent) : QMainWindow(parent), root_(root) {
  setWindowTitle(QStringLiteral("Nimbra Zorve"));
  setCentralWidget(root_);
}

QSize NimbraMainWindow::clampedMinimumSize(const QRect& available) {
  return QSize(std::min(kMinimumSize.width(), available.width()), std::min(kMinimumSize.height(), available.height()));
}

QSize NimbraMainWindow::clampedFirstSize(const QRect& available) {
  return QSize(std::min(kFirstSize.width(), available.width()), std::min(kFirstSize.height(), available.height()));
}

void NimbraMainWindow::configureOnce() {
  if (configured_) return;
  configured_ = true;
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, kFirstSize.width(), kFirstSize.height());
  const QSize minimum = clampedMinimumSize(available);
  // On a small screen the content gives way too, so the window still fits.
  const QSize chrome = size() - root_->size();
  root_->setMinimumSize(std::min(root_->minimumWidth(), minimum.width() - std::max(0, chrome.width())),
                        std::min(root_->minimumHeight(), minimum.height() - std::max(0, chrome.height())));
  setMinimumSize(minimum);
  const QSize first = clampedFirstSize(available);
  resize(first);
  move(available.center() - QPoint(first.width() / 2, first.height() / 2));
}

void NimbraMainWindow::showEvent(QShowEvent* event) {
  configureOnce();
  QMainWindow::showEvent(event);
}

void NimbraMainWindow::closeEvent(QCloseEvent* event) {
  if (closeRequestHandler_ && !closeRequestHandler_()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

}  // namespace nimbra
