#include "app/QtMainThreadExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace nimbra {

QtMainThreadExecutor::QtMainThreadExecutor() : receiver_(std::make_unique<QObject>()) {
  if (auto* application = QCoreApplication::instance()) receiver_->moveToThread(application->thread());
}

void QtMainThreadExecutor::post(std::function<void()> task) {
  QMetaObject::invokeMethod(receiver_.get(), std::move(task), Qt::QueuedConnection);
}

}  // namespace nimbra
