#pragma once

#include <functional>
#include <memory>

#include "ui/kit/NimbraCardTransition.h"
#include "ui/kit/NimbraConfirmationContent.h"
#include "ui/kit/NimbraOverlay.h"

namespace nimbra {

class NimbraButton;
class NimbraCircleButton;
class NimbraLabel;
class NimbraParagraph;

// The one modal question of the window (and the notice): a 460-wide card in the middle of a
// dimmed backdrop with the logo tile, eyebrow and title, the message, an optional footnote with
// a lock-and-shield symbol, and the cancel (optional) and confirm buttons at the trailing edge.
// It decides nothing: the close button, the cancel button and Esc run `onCancel`; the confirm
// button and Return run `onConfirm`; a click on the backdrop does nothing. Once answered it
// takes no further input (the host dismisses it).
class NimbraConfirmationOverlay : public NimbraOverlay {
  Q_OBJECT

 public:
  static constexpr int kCardWidth = 460;

  NimbraConfirmationOverlay(std::shared_ptr<const NimbraConfirmationContent> content, std::function<void()> onCancel,
                            std::function<void()> onConfirm, bool showsCancelButton, QWidget* parent);

  bool hasDefaultAction() const override { return true; }
  void handleReturn() override;
  void handleEscape() override;

  // Reads the content's texts again (after a change of the interface language).
  void refreshTexts();

  const NimbraConfirmationContent& content() const { return *content_; }
  QWidget* card() const { return card_; }
  NimbraButton* confirmButton() const { return confirm_; }
  NimbraButton* cancelButton() const { return cancel_; }
  NimbraCircleButton* closeButton() const { return close_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void applyTransition(double progress, bool appearing) override;

 private:
  void layoutCard();
  void answerCancel();
  void answerConfirm();

  std::shared_ptr<const NimbraConfirmationContent> content_;
  std::function<void()> onCancel_;
  std::function<void()> onConfirm_;
  QWidget* card_ = nullptr;
  NimbraLabel* eyebrow_ = nullptr;
  NimbraLabel* title_ = nullptr;
  NimbraParagraph* message_ = nullptr;
  QWidget* footnoteRow_ = nullptr;
  NimbraLabel* footnote_ = nullptr;
  NimbraButton* cancel_ = nullptr;
  NimbraButton* confirm_ = nullptr;
  NimbraCircleButton* close_ = nullptr;
  // Inserted cards grow from 0.94, removed ones shrink to 0.98, about their centre.
  NimbraCardTransition transition_{0.94, 0.98};
};

}  // namespace nimbra
