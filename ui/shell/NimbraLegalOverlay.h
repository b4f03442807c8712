#pragma once

#include <functional>

#include <QAbstractButton>

#include "ui/kit/NimbraLegalDocument.h"
#include "ui/kit/NimbraOverlay.h"
#include "ui/kit/NimbraOverlayCard.h"

class QAbstractScrollArea;
class QVBoxLayout;

namespace nimbra {

class NimbraButton;
class NimbraCircleButton;
class NimbraLabel;
class NimbraLegalDocumentView;
class NimbraParagraph;

// The card that shows the two legal documents over the whole window, one tab each.
// - Consent mode (the first start without a consent on record): the user ticks the box, then
//   "同意并继续" calls `onAccept`; "不同意并退出" calls `onRefuse` (the application's quit). There
//   is no other way out, and no key acts.
// - Reading mode (opened from the settings page): the close button, "完成" and Return call
//   `onDismiss`.
// Clicks beside the card are swallowed in both modes. The keyboard starts on the shown document's
// tab; the tabs, the document list and the buttons are in the Tab chain, and Left and Right move
// between the tabs. For assistive technology the card is a dialog named by its title and
// described by its purpose, both spoken when the keyboard first enters it.
class NimbraLegalOverlay : public NimbraOverlay {
  Q_OBJECT

 public:
  static constexpr QSize kCardSize{720, 680};
  static constexpr int kCardMargin = 28;

  NimbraLegalOverlay(NimbraLegalDocument initialDocument, bool requiresConsent, std::function<void()> onDismiss,
                     std::function<void()> onAccept, std::function<void()> onRefuse, QWidget* parent);

  // Reading mode: "完成". Consent asks for the box and a button, so Return only presses the
  // focused button there, and Esc does nothing.
  bool hasDefaultAction() const override { return !requiresConsent_; }
  void handleReturn() override;
  void handleEscape() override;

  bool requiresConsent() const { return requiresConsent_; }
  NimbraLegalDocument selectedDocument() const { return selected_; }
  void selectDocument(NimbraLegalDocument document);
  bool hasConfirmedReading() const { return confirmed_; }

  NimbraOverlayCard* card() const { return card_; }
  QAbstractButton* tab(NimbraLegalDocument document) const;
  // Reading mode only (else null): the close button and "完成".
  NimbraCircleButton* closeButton() const { return close_; }
  NimbraButton* doneButton() const { return done_; }
  // Consent mode only (else null): the box, "不同意并退出" and "同意并继续".
  QAbstractButton* confirmationBox() const { return box_; }
  NimbraButton* refuseButton() const { return refuse_; }
  NimbraButton* acceptButton() const { return accept_; }
  // The document shown: one text the keyboard reads line by line, scrolling as the caret moves.
  QAbstractScrollArea* scrollArea() const { return scroll_; }
  NimbraLegalDocumentView* documentView() const { return documentView_; }
  // The section titles listed now, in order.
  QStringList listedSectionTitles() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildList();
  void layoutCard();
  // Left and Right on a tab: the neighbouring document, shown and focused.
  void stepTab(std::size_t from, int step);
  void setConfirmed(bool confirmed);
  void answer(const std::function<void()>& action);

  bool requiresConsent_;
  NimbraLegalDocument selected_;
  bool confirmed_ = false;
  std::function<void()> onDismiss_;
  std::function<void()> onAccept_;
  std::function<void()> onRefuse_;
  NimbraOverlayCard* card_;
  QAbstractButton* tabs_[2] = {};
  NimbraLegalDocumentView* documentView_;
  QAbstractScrollArea* scroll_;
  QWidget* listRing_ = nullptr;
  NimbraCircleButton* close_ = nullptr;
  NimbraButton* done_ = nullptr;
  QAbstractButton* box_ = nullptr;
  NimbraButton* refuse_ = nullptr;
  NimbraButton* accept_ = nullptr;
};

// Asks the application to quit through its one quit path (the window's quit command), as the
// refusal of the consent does.
void requestNimbraApplicationQuit(QWidget* from);

// The overlay table's entry: the refusal quits through the window's quit command.
NimbraOverlay* makeNimbraLegalOverlay(QWidget* parent, NimbraLegalDocument initialDocument, bool requiresConsent,
                                      std::function<void()> onDismiss, std::function<void()> onAccept);

}  // namespace nimbra
