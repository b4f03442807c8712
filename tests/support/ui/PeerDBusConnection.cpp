#include "tests/support/ui/PeerDBusConnection.h"

#include <QDBusError>
#include <QDir>
#include <QTest>

namespace nimbra::testing {

PeerDBusConnection::PeerDBusConnection(const QString& clientName)
    : clientName_(clientName), server_(QStringLiteral("unix:tmpdir=") + QDir::tempPath()) {
  if (!server_.isConnected()) {
    error_ = server_.lastError().message();
    return;
  }
  QObject::connect(&server_, &QDBusServer::newConnection,
                   [this](const QDBusConnection& connection) { served_.emplace(connection); });
  client_.emplace(QDBusConnection::connectToPeer(server_.address(), clientName_));
  if (!client_->isConnected()) {
    error_ = client_->lastError().message();
    return;
  }
  if (!QTest::qWaitFor([this] { return served_.has_value(); })) error_ = QStringLiteral("the server never saw the client");
}

PeerDBusConnection::~PeerDBusConnection() { QDBusConnection::disconnectFromPeer(clientName_); }

}  // namespace nimbra::testing
