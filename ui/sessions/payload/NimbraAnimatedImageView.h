#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include "ui/sessions/payload/PayloadImageDecoding.h"

namespace nimbra {

class AnimatedImagePlayer;

// Draws an image body scaled to fit (enlarged or reduced, aspect kept, centred), with animated
// images playing. It takes no mouse input and has no size of its own. Setting the same bytes
// again changes nothing, so an animation is not restarted by a refresh of the session.
class NimbraAnimatedImageView : public QWidget {
  Q_OBJECT

 public:
  explicit NimbraAnimatedImageView(QWidget* parent);
  ~NimbraAnimatedImageView() override;

  // `decoded` is what the render thread made of `bytes`; its picture is shown at once and, when
  // it is animated, replaced frame by frame.
  void setImage(const QByteArray& bytes, const DecodedPayloadImage& decoded);

  const QImage& currentFrame() const { return frame_; }
  int framesShown() const { return framesShown_; }
  // How many times a new image was taken (a test of the same-bytes rule).
  int imageChanges() const { return imageChanges_; }

  QSize sizeHint() const override { return {0, 0}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void stopAnimation();

  QByteArray bytes_;
  bool hasBytes_ = false;
  QImage frame_;
  QPointer<AnimatedImagePlayer> player_;
  int framesShown_ = 0;
  int imageChanges_ = 0;
};

}  // namespace nimbra
