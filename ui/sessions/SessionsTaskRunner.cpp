#include "ui/sessions/SessionsTaskRunner.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace nimbra {

SessionsTaskRunner::SessionsTaskRunner(const QString& name, int threads, QThread::Priority priority) {
  pool_.setObjectName(name);
  pool_.setMaxThreadCount(threads);
  pool_.setThreadPriority(priority);
}

void SessionsTaskRunner::start(std::function<void()> work, QObject* context, std::function<void()> done) {
  auto* watcher = new QFutureWatcher<void>(context);
  QObject::connect(watcher, &QFutureWatcher<void>::finished, context, [watcher, done = std::move(done)] {
    watcher->deleteLater();
    done();
  });
  watcher->setFuture(QtConcurrent::run(&pool_, std::move(work)));
}

SessionsTaskRunner& SessionsTaskRunner::search() {
  static SessionsTaskRunner runner(QStringLiteral("org.nimbra.zorve.session-search"), 2, QThread::LowPriority);
  return runner;
}

SessionsTaskRunner& SessionsTaskRunner::inspection() {
  static SessionsTaskRunner runner(QStringLiteral("org.nimbra.zorve.session-inspection"), 2, QThread::NormalPriority);
  return runner;
}

}  // namespace nimbra
