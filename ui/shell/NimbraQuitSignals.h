#pragma once

#include <QObject>
#include <QSocketNotifier>

#include "platform/FileDescriptor.h"

namespace nimbra {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread, so a logout, a `kill` or
// Ctrl-C in a terminal take the application's one quit path (capture shut down, desktop proxy
// handed back) instead of ending the process on the spot. The handlers only write the signal's
// number into a socket pair (the one thing a handler may safely do); the main loop reads it.
// One instance per process; the previous handlers come back when it is destroyed.
class NimbraQuitSignals : public QObject {
  Q_OBJECT

 public:
  explicit NimbraQuitSignals(QObject* parent = nullptr);
  ~NimbraQuitSignals() override;

  bool isInstalled() const { return notifier_ != nullptr; }

 signals:
  void quitRequested(int signalNumber);

 private:
  void readSignals();

  FileDescriptor readEnd_;
  FileDescriptor writeEnd_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace nimbra
