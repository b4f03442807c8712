#include "ui/kit/NimbraToastPresenter.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include "app/QtLocalized.h"
#include "app/Scheduler.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraMotion.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraToastCard.h"

namespace nimbra {

namespace {
constexpr int kTopPadding = 12;
constexpr std::chrono::milliseconds kFadeOut{200};
constexpr double kShadowBlur = 18;

// A card that goes: hidden first, so that the keyboard on its close button moves on to the page
// before the card is deleted.
void retire(NimbraToastCard* card) {
  setNimbraPartGoing(card);
  card->hide();
  deleteNimbraPartLater(card);
}

}  // namespace

// The card's shadow, painted by a sibling under the card that lets every click through, so the
// shadow's reach never blocks the page beneath it.
class ToastShadow : public QWidget {
 public:
  explicit ToastShadow(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }
  void setCardRect(const QRect& card) {
    const int reach = static_cast<int>(nimbraShadowReach(kShadowBlur)) + 8;
    card_ = card;
    setGeometry(card.adjusted(-reach, -reach, reach, reach));
  }
  void setOpacity(double opacity) {
    opacity_ = opacity;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    NimbraToastCard::paintShadow(painter, QRectF(card_.translated(-pos())));
  }

 private:
  QRect card_;
  double opacity_ = 1.0;
};

NimbraToastPresenter::NimbraToastPresenter(QWidget* page, Scheduler& scheduler)
    : QObject(page), page_(page), scheduler_(scheduler) {
  page_->installEventFilter(this);
}

NimbraToastPresenter::~NimbraToastPresenter() = default;

QUuid NimbraToastPresenter::show(NimbraToastStyle style, const QString& title, const QString& message,
                                 bool scheduleDismissal) {
  const NimbraToast toast = NimbraToast::make(style, title, message);
  // A shown toast is replaced at once, without fading.
  if (card_) retire(card_);
  if (shadow_) shadow_->deleteLater();
  current_ = toast;
  const QUuid id = toast.id;
  shadow_ = new ToastShadow(page_);
  card_ = new NimbraToastCard(toast, [this, id] { dismiss(id); }, page_);
  card_->setObjectName(QStringLiteral("nimbraToastCard"));
  shadow_->show();
  card_->show();
  shadow_->raise();
  card_->raise();
  entrance_ = 0.0;
  place();
  QPointer<NimbraToastCard> card = card_;
  QPointer<ToastShadow> shadow = shadow_;
  nimbraAnimate(card_, 0.0, 1.0, kNimbraToastSpringDuration, nimbraToastSpring(), [this, card, shadow](double value) {
    if (!card || card != card_) return;
    entrance_ = value;
    const double opacity = std::clamp(value, 0.0, 1.0);
    setNimbraWidgetOpacity(card, opacity);
    if (shadow) shadow->setOpacity(opacity);
    place();
  });
  if (scheduleDismissal) scheduler_.schedule(kDismissDelay, this, [this, id] { dismiss(id); });
  emit toastChanged();
  return id;
}

void NimbraToastPresenter::dismiss(const QUuid& id) {
  if (!current_ || current_->id != id) return;
  current_.reset();
  fadeOut(card_, shadow_);
  emit toastChanged();
}

void NimbraToastPresenter::showPauseResult(bool paused) {
  if (paused) {
    show(NimbraToastStyle::warning, qt::localized("已暂停写入"),
         qt::localized("网络仍正常转发；暂停期间的流量不会写入 JSONL。"));
  } else {
    show(NimbraToastStyle::success, qt::localized("已继续写入"),
         qt::localized("正在记录恢复后的网络流量；暂停期间的数据不会补写。"));
  }
}

void NimbraToastPresenter::fadeOut(NimbraToastCard* card, ToastShadow* shadow) {
  if (!card) return;
  setNimbraPartGoing(card);
  card->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPointer<NimbraToastCard> guardedCard = card;
  QPointer<ToastShadow> guardedShadow = shadow;
  nimbraAnimate(
      card, nimbraWidgetOpacity(card), 0.0, kFadeOut, nimbraEaseOut(),
      [guardedCard, guardedShadow](double opacity) {
        if (guardedCard) setNimbraWidgetOpacity(guardedCard, std::max(opacity, 0.001));
        if (guardedShadow) guardedShadow->setOpacity(opacity);
      },
      [guardedCard, guardedShadow] {
        if (guardedCard) retire(guardedCard);
        if (guardedShadow) guardedShadow->deleteLater();
      });
}

void NimbraToastPresenter::place() {
  if (!card_ || !current_ || card_->toast().id != current_->id) return;
  const QSize size = card_->sizeHint();
  const int x = (page_->width() - size.width()) / 2;
  const int restingY = kTopPadding;
  // Springs in from above the page's top edge.
  const int y = static_cast<int>(std::lround(-size.height() + (restingY + size.height()) * entrance_));
  const QRect geometry(x, y, size.width(), size.height());
  card_->setGeometry(geometry);
  if (shadow_) shadow_->setCardRect(geometry);
}

bool NimbraToastPresenter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == page_ && event->type() == QEvent::Resize) place();
  return QObject::eventFilter(watched, event);
}

}  // namespace nimbra
