#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>

class QBuffer;
class QMovie;

namespace nimbra {

// Plays an animated image (GIF, WebP) with QMovie on a thread of its own, so decoding the
// frames never runs on the main thread; each frame arrives through frameReady, reduced to the
// preview's display size. Create it with create() and dispose of it with dispose().
class AnimatedImagePlayer : public QObject {
  Q_OBJECT

 public:
  // A player for `bytes`, living on the animation thread; frames are delivered to `receiver`'s
  // thread through queued signals.
  static AnimatedImagePlayer* create(const QByteArray& bytes);
  // Stops it and deletes it on its own thread.
  void dispose();

  void start();

 signals:
  void frameReady(const QImage& frame);

 private:
  explicit AnimatedImagePlayer(const QByteArray& bytes);
  void deliverFrame();

  QByteArray bytes_;
  QBuffer* buffer_ = nullptr;
  QMovie* movie_ = nullptr;
};

}  // namespace nimbra
