#include "tests/ui/shell/FakeFileChooserPortal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QUrl>
#include <QVariantMap>

namespace nimbra::test {
namespace {

const QString kConnectionName = QStringLiteral("nimbra-test-file-chooser-portal");
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

}  // namespace

class FileChooserPortalObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
  Q_PROPERTY(uint version READ version)

 public:
  // Without a chosen file, the object offers no file chooser.
  FileChooserPortalObject(FakeFileChooserPortal& owner, QString chosenUri)
      : owner_(owner), chosenUri_(std::move(chosenUri)) {}

  uint version() const { return 3; }

  bool registerOnBus(const QString& address) {
    connection_ = QDBusConnection::connectToBus(address, kConnectionName);
    if (!connection_.isConnected()) return false;
    if (!chosenUri_.isEmpty() &&
        !connection_.registerObject(kPortalPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties))
      return false;
    return connection_.registerService(kPortalService);
  }
  void leaveBus() {
    connection_.unregisterService(kPortalService);
    connection_.unregisterObject(kPortalPath);
    QDBusConnection::disconnectFromBus(kConnectionName);
  }

 public slots:
  QDBusObjectPath SaveFile(const QString& parentWindow, const QString& title, const QVariantMap& options,
                           const QDBusMessage& message) {
    Q_UNUSED(parentWindow);
    Q_UNUSED(title);
    owner_.record({QStringLiteral("SaveFile"), options.value(QStringLiteral("current_name")).toString()});
    return answerLater(message, options);
  }
  QDBusObjectPath OpenFile(const QString& parentWindow, const QString& title, const QVariantMap& options,
                           const QDBusMessage& message) {
    Q_UNUSED(parentWindow);
    Q_UNUSED(title);
    owner_.record({QStringLiteral("OpenFile"), {}});
    return answerLater(message, options);
  }

 private:
  QDBusObjectPath answerLater(const QDBusMessage& message, const QVariantMap& options) {
    const QString handle = kPortalPath + QStringLiteral("/request/nimbra/") +
                           options.value(QStringLiteral("handle_token"), QStringLiteral("t")).toString();
    // Runs after this call's reply went out.
    QMetaObject::invokeMethod(this, [this, client = message.service(), handle] {
      const QDBusMessage sync = QDBusMessage::createMethodCall(
          client, QString::fromLatin1(FakeFileChooserPortal::kFileWindowBarrierPath),
          QString::fromLatin1(FakeFileChooserPortal::kFileWindowBarrierInterface), QStringLiteral("Sync"));
      auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(sync), this);
      connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, handle](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        QDBusMessage response =
            QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << 0u << QVariantMap{{QStringLiteral("uris"), QStringList{chosenUri_}}};
        connection_.send(response);
      });
    }, Qt::QueuedConnection);
    return QDBusObjectPath(handle);
  }

  FakeFileChooserPortal& owner_;
  QString chosenUri_;
  QDBusConnection connection_{QString()};
};

FakeFileChooserPortal::FakeFileChooserPortal(const std::string& busAddress, std::optional<std::filesystem::path> choice) {
  const QString uri = choice ? QUrl::fromLocalFile(QString::fromStdString(choice->string())).toString() : QString();
  object_ = new FileChooserPortalObject(*this, uri);
  object_->moveToThread(&thread_);
  // The thread deletes it when it ends.
  QObject::connect(&thread_, &QThread::finished, object_, &QObject::deleteLater);
  thread_.start();
  QMetaObject::invokeMethod(
      object_, [this, address = QString::fromStdString(busAddress)] { registered_ = object_->registerOnBus(address); },
      Qt::BlockingQueuedConnection);
}

FakeFileChooserPortal::~FakeFileChooserPortal() {
  QMetaObject::invokeMethod(object_, [this] { object_->leaveBus(); }, Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
}

std::vector<FakeFileChooserPortal::Request> FakeFileChooserPortal::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeFileChooserPortal::record(Request request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

}  // namespace nimbra::test

#include "FakeFileChooserPortal.moc"
