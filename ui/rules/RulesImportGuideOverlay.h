#pragma once

#include <functional>

#include "ui/kit/NimbraCardTransition.h"
#include "ui/kit/NimbraOverlay.h"
#include "ui/kit/NimbraOverlayCard.h"

class QTextEdit;

namespace nimbra {

class NimbraButton;
class NimbraCircleButton;
class NimbraLabel;
class NimbraParagraph;

// The guide shown before a rule file is chosen: the rule format, an example the user can copy,
// and the warning that an import replaces every rule. A 620-wide card over a dimmed backdrop;
// the close button, "取消" and Esc call `onCancel`, "确定并选择文件" and Return call `onContinue`,
// and a click on the backdrop does nothing. The window's overlay host decides what follows.
class RulesImportGuideOverlay : public NimbraOverlay {
  Q_OBJECT

 public:
  static constexpr int kCardWidth = 620;

  RulesImportGuideOverlay(std::function<void()> onCancel, std::function<void()> onContinue, QWidget* parent);

  bool hasDefaultAction() const override { return true; }
  void handleReturn() override;
  void handleEscape() override;

  NimbraOverlayCard* card() const { return card_; }
  NimbraCircleButton* closeButton() const { return close_; }
  NimbraButton* cancelButton() const { return cancel_; }
  NimbraButton* continueButton() const { return continue_; }
  QTextEdit* exampleText() const { return example_; }

  // Reads every text again (after a change of the interface language).
  void refreshTexts();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void applyTransition(double progress, bool appearing) override;

 private:
  void layoutCard();
  void answer(const std::function<void()>& action);

  std::function<void()> onCancel_;
  std::function<void()> onContinue_;
  NimbraOverlayCard* card_;
  NimbraLabel* eyebrow_;
  NimbraLabel* title_;
  NimbraParagraph* subtitle_;
  NimbraCircleButton* close_;
  NimbraLabel* formatHeading_;
  NimbraLabel* cellTitles_[4];
  NimbraParagraph* cellValues_[4];
  NimbraLabel* exampleLabel_;
  NimbraLabel* exampleNote_;
  QTextEdit* example_;
  NimbraParagraph* warning_;
  NimbraButton* cancel_;
  NimbraButton* continue_;
  // The card grows from 0.95 as it appears and shrinks to 0.98 as it leaves.
  NimbraCardTransition transition_{0.95, 0.98};
};

// The overlay table's entry for the rules import guide.
NimbraOverlay* makeRulesImportGuide(QWidget* parent, std::function<void()> onCancel, std::function<void()> onContinue);

}  // namespace nimbra
