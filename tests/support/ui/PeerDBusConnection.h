#pragma once

#include <optional>

#include <QDBusConnection>
#include <QDBusServer>
#include <QString>

namespace nimbra::testing {

// A private D-Bus connection between two ends in this process, with no bus daemon in between:
// what the window's side sends on served() reaches client(), and client() may call objects
// registered on served(). For tests that listen to what an accessibility bridge sends, or ask it
// what a screen reader would. `clientName` names the client end; one per test at a time.
class PeerDBusConnection {
 public:
  explicit PeerDBusConnection(const QString& clientName);
  ~PeerDBusConnection();
  PeerDBusConnection(const PeerDBusConnection&) = delete;
  PeerDBusConnection& operator=(const PeerDBusConnection&) = delete;

  // Whether both ends are connected; otherwise why not.
  bool isConnected() const { return served_.has_value() && client_.has_value() && client_->isConnected(); }
  const QString& error() const { return error_; }

  QDBusConnection& served() { return *served_; }
  QDBusConnection& client() { return *client_; }

 private:
  QString clientName_;
  QString error_;
  QDBusServer server_;
  std::optional<QDBusConnection> served_;
  std::optional<QDBusConnection> client_;
};

}  // namespace nimbra::testing
