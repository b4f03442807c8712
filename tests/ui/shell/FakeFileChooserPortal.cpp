#include "tests/ui/shell/FakeFileChooserPortal.h"

#include <functional>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QList>
#include <QTimer>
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
    QMetaObject::invokeMethod(
        this, [this, client = message.service(), handle] { answerOnceSubscribed(client, handle); }, Qt::QueuedConnection);
    return QDBusObjectPath(handle);
  }

  // The answer goes out once the client has subscribed to it, which these calls, made one after
  // the other, make sure of. A Sync() answered by the client's main thread after the object that
  // waits for the reply got it; another Sync(): that object has handled the reply and asked to
  // subscribe (when the reply reached the client before the object existed, the object hears of it
  // only after the first Sync() already queued); a Ping, answered by the client's bus thread once
  // it has passed the subscription on to the bus.
  void answerOnceSubscribed(const QString& client, const QString& handle) {
    const QDBusMessage sync = QDBusMessage::createMethodCall(
        client, QString::fromLatin1(FakeFileChooserPortal::kFileWindowBarrierPath),
        QString::fromLatin1(FakeFileChooserPortal::kFileWindowBarrierInterface), QStringLiteral("Sync"));
    const QDBusMessage ping = QDBusMessage::createMethodCall(client, QStringLiteral("/"),
                                                             QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    callInTurn({sync, sync, ping}, [this, handle] { answer(handle); });
  }

  // A user answers long after the window came up; the stand-in answers at once, and a client whose
  // subscription is still on its way to the bus would miss that. So the answer is repeated until
  // the portal goes (a client takes the first it hears; one that has answered has left).
  void answer(const QString& handle) {
    QDBusMessage response =
        QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    response << 0u << QVariantMap{{QStringLiteral("uris"), QStringList{chosenUri_}}};
    connection_.send(response);
    QTimer::singleShot(200, this, [this, handle] { answer(handle); });
  }

  void callInTurn(QList<QDBusMessage> calls, std::function<void()> then) {
    if (calls.isEmpty()) return then();
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(calls.takeFirst()), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, calls, then](QDBusPendingCallWatcher* done) {
              done->deleteLater();
              callInTurn(calls, then);
            });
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
