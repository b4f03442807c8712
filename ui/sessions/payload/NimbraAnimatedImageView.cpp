#include "ui/sessions/payload/NimbraAnimatedImageView.h"

#include <QPainter>

#include "ui/sessions/payload/AnimatedImagePlayer.h"

namespace nimbra {

NimbraAnimatedImageView::NimbraAnimatedImageView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

NimbraAnimatedImageView::~NimbraAnimatedImageView() { stopAnimation(); }

void NimbraAnimatedImageView::stopAnimation() {
  if (player_) player_->dispose();
  player_ = nullptr;
}

void NimbraAnimatedImageView::setImage(const QByteArray& bytes, const DecodedPayloadImage& decoded) {
  if (hasBytes_ && bytes == bytes_) return;
  stopAnimation();
  bytes_ = bytes;
  hasBytes_ = true;
  ++imageChanges_;
  frame_ = decoded.outcome == DecodedPayloadImage::Outcome::decoded ? decoded.displayImage : QImage();
  framesShown_ = frame_.isNull() ? 0 : 1;
  if (decoded.outcome == DecodedPayloadImage::Outcome::decoded && decoded.animated) {
    player_ = AnimatedImagePlayer::create(bytes);
    connect(player_, &AnimatedImagePlayer::frameReady, this, [this](const QImage& frame) {
      frame_ = frame;
      ++framesShown_;
      update();
    });
    player_->start();
  }
  update();
}

void NimbraAnimatedImageView::paintEvent(QPaintEvent*) {
  if (frame_.isNull() || width() <= 0 || height() <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSizeF fitted = QSizeF(frame_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
  const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height());
  painter.drawImage(target, frame_);
}

}  // namespace nimbra
