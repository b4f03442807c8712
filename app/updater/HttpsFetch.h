#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QSslError;

namespace nimbra {

// One HTTPS download into memory for the updater, on the main thread (the transfer itself is
// asynchronous). Only https is fetched, redirects included (at most five, never to http); the
// server's certificate must be trusted by OpenSSL's default locations, so SSL_CERT_FILE and
// SSL_CERT_DIR count as they do for the capture engine; the body is bounded and the transfer
// ends when it stalls. It never goes through a proxy: the desktop proxy may point at our own
// capture proxy.
class HttpsFetch : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kStallTimeout{60};
  static constexpr int kMaximumRedirects = 5;

  struct Result {
    QByteArray body;
    QString error;  // localized; empty on success
    bool ok() const { return error.isEmpty(); }
  };
  using Progress = std::function<void(std::int64_t receivedBytes)>;
  using Completion = std::function<void(Result)>;

  explicit HttpsFetch(QObject* parent = nullptr);
  ~HttpsFetch() override;

  // Fetches `url`; the body may hold at most `maxBytes`, and exactly `exactBytes` when given.
  // `completion` runs once, on the main thread, never before start() returns. One transfer at a
  // time: a new start() cancels the previous one without calling its completion.
  void start(const QUrl& url, std::int64_t maxBytes, std::optional<std::int64_t> exactBytes, Progress progress,
             Completion completion);
  // Ends the transfer without calling its completion.
  void cancel();

 private:
  void finish(QNetworkReply* reply);
  void fail(QNetworkReply* reply, QString error);
  void checkServerTrust(QNetworkReply* reply, const QList<QSslError>& errors);

  QNetworkAccessManager* manager_;
  QPointer<QNetworkReply> reply_;
  QByteArray body_;
  std::int64_t maxBytes_ = 0;
  std::optional<std::int64_t> exactBytes_;
  bool serverUntrusted_ = false;
  // Each start() begins a new transfer; a queued failure of an older one is dropped.
  std::uint64_t generation_ = 0;
  QString ownError_;
  Progress progress_;
  Completion completion_;
};

}  // namespace nimbra
