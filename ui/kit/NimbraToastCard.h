#pragma once

#include <functional>

#include <QWidget>

#include "ui/kit/NimbraToast.h"

namespace nimbra {

class NimbraCircleButton;
class NimbraLabel;
class NimbraParagraph;
class NimbraSymbolView;

// The card that shows one toast: the style's symbol on a tinted disc, the title (13 semibold)
// over the message (11, at most 2 lines), and a round close button; 430 wide and at least 62
// high, on `raisedSurface` with a tint gradient from the leading edge, a tinted outline and a
// 4 × 36 accent bar. Its shadow is drawn by the presenter behind it, so the card's own area
// is exactly the card and takes no clicks beside it.
class NimbraToastCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 430;
  static constexpr int kMinimumHeight = 62;
  static constexpr double kCornerRadius = 14;

  NimbraToastCard(const NimbraToast& toast, std::function<void()> onDismiss, QWidget* parent);

  const NimbraToast& toast() const { return toast_; }
  NimbraCircleButton* closeButton() const { return close_; }

  QSize sizeHint() const override;

  // The card's shadow for the current scheme: black at 0.30 (dark) or 0.13 (light), radius 18,
  // 7 down.
  static void paintShadow(QPainter& painter, const QRectF& card);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbraToast toast_;
  NimbraSymbolView* icon_;
  NimbraLabel* title_;
  NimbraParagraph* message_;
  NimbraCircleButton* close_;
};

}  // namespace nimbra
