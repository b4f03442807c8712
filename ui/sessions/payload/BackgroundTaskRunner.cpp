#include "ui/sessions/payload/BackgroundTaskRunner.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace nimbra {

namespace {

Q_GLOBAL_STATIC(QThreadPool, payloadRenderPool)

QThreadPool* renderPool() {
  QThreadPool* pool = payloadRenderPool();
  static const bool configured = [pool] {
    pool->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
    pool->setObjectName(QStringLiteral("org.nimbra.zorve.payload-render"));
    return true;
  }();
  (void)configured;
  return pool;
}

}  // namespace

void ThreadPoolTaskRunner::start(std::function<void()> work, QObject* context, std::function<void()> done) {
  auto* watcher = new QFutureWatcher<void>(context);
  QObject::connect(watcher, &QFutureWatcher<void>::finished, context, [watcher, done = std::move(done)] {
    watcher->deleteLater();
    done();
  });
  watcher->setFuture(QtConcurrent::run(renderPool(), std::move(work)));
}

ThreadPoolTaskRunner& ThreadPoolTaskRunner::shared() {
  static ThreadPoolTaskRunner runner;
  return runner;
}

}  // namespace nimbra
