#include "ui/sessions/payload/AnimatedImagePlayer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QMovie>
#include <QThread>

#include "ui/sessions/payload/PayloadImageDecoding.h"

namespace nimbra {

namespace {

QThread* animationThread() {
  static QThread* thread = [] {
    auto* created = new QThread;
    created->setObjectName(QStringLiteral("org.nimbra.zorve.image-animation"));
    created->start();
    // Stopped with the application, before static destruction, so no thread outlives it.
    qAddPostRoutine([] {
      QThread* running = animationThread();
      running->quit();
      running->wait();
      delete running;
    });
    return created;
  }();
  return thread;
}

}  // namespace

AnimatedImagePlayer* AnimatedImagePlayer::create(const QByteArray& bytes) {
  auto* player = new AnimatedImagePlayer(bytes);
  player->moveToThread(animationThread());
  return player;
}

AnimatedImagePlayer::AnimatedImagePlayer(const QByteArray& bytes) : bytes_(bytes) {}

void AnimatedImagePlayer::start() {
  QMetaObject::invokeMethod(this, [this] {
    buffer_ = new QBuffer(&bytes_, this);
    buffer_->open(QIODevice::ReadOnly);
    movie_ = new QMovie(buffer_, QByteArray(), this);
    movie_->setCacheMode(QMovie::CacheNone);
    connect(movie_, &QMovie::frameChanged, this, &AnimatedImagePlayer::deliverFrame);
    movie_->start();
  });
}

void AnimatedImagePlayer::deliverFrame() {
  QImage frame = movie_->currentImage();
  if (frame.width() > kImagePreviewDisplaySide || frame.height() > kImagePreviewDisplaySide)
    frame = frame.scaled(kImagePreviewDisplaySide, kImagePreviewDisplaySide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  emit frameReady(frame);
}

void AnimatedImagePlayer::dispose() {
  disconnect(this, &AnimatedImagePlayer::frameReady, nullptr, nullptr);
  // Deleted on its own thread; a thread that finishes first still runs its pending deletions.
  deleteLater();
}

}  // namespace nimbra
