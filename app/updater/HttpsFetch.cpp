#include "app/updater/HttpsFetch.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>

#include <vector>

#include "app/QtLocalized.h"
#include "localization/Localization.h"
#include "engine/tls/UpstreamTrustEvaluator.h"

namespace nimbra {
namespace {

bool isHttps(const QUrl& url) { return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty(); }

QString httpsOnlyMessage() { return qt::localized("只允许通过 HTTPS 获取更新。"); }

}  // namespace

HttpsFetch::HttpsFetch(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {
  manager_->setProxy(QNetworkProxy::NoProxy);
  manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpsFetch::~HttpsFetch() { cancel(); }

void HttpsFetch::cancel() {
  ++generation_;
  completion_ = nullptr;
  progress_ = nullptr;
  if (QNetworkReply* reply = reply_.data()) {
    reply_.clear();
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
  }
  body_.clear();
}

void HttpsFetch::start(const QUrl& url, std::int64_t maxBytes, std::optional<std::int64_t> exactBytes, Progress progress,
                       Completion completion) {
  cancel();
  const std::uint64_t generation = ++generation_;
  maxBytes_ = maxBytes;
  exactBytes_ = exactBytes;
  serverUntrusted_ = false;
  ownError_.clear();
  progress_ = std::move(progress);
  completion_ = std::move(completion);
  if (!isHttps(url)) {
    QMetaObject::invokeMethod(
        this, [this, generation] { if (generation == generation_) fail(nullptr, httpsOnlyMessage()); }, Qt::QueuedConnection);
    return;
  }
  QNetworkRequest request(url);
  request.setMaximumRedirectsAllowed(kMaximumRedirects);
  request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(kStallTimeout).count()));
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  QNetworkReply* reply = manager_->get(request);
  reply_ = reply;
  connect(reply, &QNetworkReply::sslErrors, this, [this, reply](const QList<QSslError>& errors) { checkServerTrust(reply, errors); });
  connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() > maxBytes_) fail(reply, qt::localized("更新服务器发送的内容超出大小上限。"));
  });
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
    body_.append(reply->readAll());
    if (body_.size() > maxBytes_) {
      fail(reply, qt::localized("更新服务器发送的内容超出大小上限。"));
      return;
    }
    if (progress_) progress_(body_.size());
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void HttpsFetch::checkServerTrust(QNetworkReply* reply, const QList<QSslError>& errors) {
  // Qt's own check knows only the system folders; the decision is OpenSSL's, over its default
  // locations and for the host that was asked for (after a redirect, the new one).
  std::vector<std::vector<std::uint8_t>> chain;
  for (const QSslCertificate& certificate : reply->sslConfiguration().peerCertificateChain()) {
    const QByteArray der = certificate.toDer();
    chain.emplace_back(der.begin(), der.end());
  }
  const QByteArray host = reply->url().host().toUtf8();
  if (tls::evaluateServerChainTrust(chain, std::string_view(host.constData(), static_cast<std::size_t>(host.size())))) {
    reply->ignoreSslErrors(errors);
  } else {
    serverUntrusted_ = true;
  }
}

void HttpsFetch::fail(QNetworkReply* reply, QString error) {
  ownError_ = std::move(error);
  if (reply) {
    reply->abort();  // finished() follows and reports ownError_
  } else {
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(Result{{}, ownError_});
  }
}

void HttpsFetch::finish(QNetworkReply* reply) {
  if (reply != reply_.data()) return;
  reply_.clear();
  reply->deleteLater();
  Result result;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (!ownError_.isEmpty()) {
    result.error = ownError_;
  } else if (reply->error() == QNetworkReply::InsecureRedirectError || !isHttps(reply->url())) {
    result.error = httpsOnlyMessage();
  } else if (serverUntrusted_ || reply->error() == QNetworkReply::SslHandshakeFailedError) {
    result.error = qt::localized("更新服务器的证书不受信任。");
  } else if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError) {
    result.error = qt::localized("连接更新服务器超时。");
  } else if (reply->error() != QNetworkReply::NoError) {
    // Qt's own words are English: shown as they are in the English window only, else the error's number.
    const QString why = currentInterfaceLanguageCode() == "en"
                            ? reply->errorString()
                            : qt::localizedFormat("网络错误 %@", QString::number(static_cast<int>(reply->error())));
    result.error = qt::localizedFormat("无法连接更新服务器：%@", why);
  } else if (status != 200) {
    result.error = qt::localizedFormat("更新服务器返回了状态 %@。", QString::number(status));
  } else {
    body_.append(reply->readAll());
    if (body_.size() > maxBytes_) {
      result.error = qt::localized("更新服务器发送的内容超出大小上限。");
    } else if (exactBytes_ && body_.size() != *exactBytes_) {
      result.error = qt::localized("下载的更新文件大小与更新清单不符。");
    } else {
      result.body = std::move(body_);
    }
  }
  body_.clear();
  progress_ = nullptr;
  Completion completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(std::move(result));
}

}  // namespace nimbra
