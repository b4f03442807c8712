#pragma once

#include <QThread>
#include <QThreadPool>

#include "ui/sessions/payload/BackgroundTaskRunner.h"

namespace nimbra {

// A runner with a pool of its own for one kind of the sessions page's background work, so a
// running content search never holds up the parse of the selected session or a payload render.
class SessionsTaskRunner final : public BackgroundTaskRunner {
 public:
  SessionsTaskRunner(const QString& name, int threads, QThread::Priority priority);

  void start(std::function<void()> work, QObject* context, std::function<void()> done) override;

  // Content searches: low priority, like any utility work of the window.
  static SessionsTaskRunner& search();
  // Parses of the selected session's HTTP transactions.
  static SessionsTaskRunner& inspection();

 private:
  QThreadPool pool_;
};

}  // namespace nimbra
