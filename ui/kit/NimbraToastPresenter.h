#pragma once

#include <chrono>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QUuid>

#include "ui/kit/NimbraToast.h"

class QWidget;

namespace nimbra {

class NimbraToastCard;
class Scheduler;
class ToastShadow;

// Shows a page's toasts by the shared rules: one toast at a time at the top of the page (12 from
// its top edge, centred, above the page's content); a new toast replaces the shown one at once
// and springs in from the top edge; each toast is dismissed 3.2 s after it appeared (through the
// injected scheduler) or when its close button is pressed, and fades out over 0.2 s. A
// dismissal for an id that is no longer the current toast does nothing, so an older toast's
// timer never removes a newer toast.
class NimbraToastPresenter : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDismissDelay{3200};

  NimbraToastPresenter(QWidget* page, Scheduler& scheduler);
  ~NimbraToastPresenter() override;

  // Presents a new toast and, unless told not to, schedules its dismissal. Returns its id.
  QUuid show(NimbraToastStyle style, const QString& title, const QString& message, bool scheduleDismissal = true);
  // Removes the current toast when it has this id.
  void dismiss(const QUuid& id);
  // The answer to pausing or resuming the capture file's writing, the same on every page that
  // offers it.
  void showPauseResult(bool paused);

  std::optional<NimbraToast> current() const { return current_; }
  // The card on screen (also while a dismissed one fades out, until it is gone).
  NimbraToastCard* card() const { return card_; }

 signals:
  void toastChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  void fadeOut(NimbraToastCard* card, ToastShadow* shadow);

  QWidget* page_;
  Scheduler& scheduler_;
  std::optional<NimbraToast> current_;
  QPointer<NimbraToastCard> card_;
  QPointer<ToastShadow> shadow_;
  double entrance_ = 1.0;
};

}  // namespace nimbra
