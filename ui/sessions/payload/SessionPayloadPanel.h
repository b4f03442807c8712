#pragma once

#include <memory>
#include <optional>

#include <QWidget>

#include "platform/NotificationCenter.h"
#include "ui/sessions/payload/BackgroundTaskRunner.h"
#include "ui/sessions/payload/core/DetailPayload.h"

class QScrollArea;

namespace nimbra {

class Base64PreviewBlock;
class HeaderParameterTable;
class NimbraLabel;
class NimbraSymbolView;
class PayloadCapsule;
class PayloadCopyButton;
class PayloadImagePreviewSection;
class PayloadPanelState;
class PayloadPresentationPicker;
class PayloadProgressIndicator;
class PayloadTextView;
class Scheduler;
struct PreparedPayload;

// The card of the session detail that shows one payload of an HTTP transaction (the head or
// body of a request or response, or the raw bytes of a direction): a header with its title,
// size, search-hit count, render progress and copy button over a picker of the presentations
// (parsed, text, hex, Base64), and below it the picture, the header table or the styled text.
//
// How the sessions page uses it:
// - create one panel per payload; give a panel the payload with the same id again when the
//   session refreshes (setPayload): it keeps its presentation and cache, and renders again only
//   when the payload's size changed. A payload with another id starts the panel afresh;
// - pass the page's debounced search query to every panel (setSearchQuery): matches are
//   highlighted and counted in the header badge;
// - show a toast on copyCompleted: `isPartial` is true when the copied body was captured
//   incompletely.
// Colour scheme and interface language changes are followed by the panel itself. Renders,
// decoding and copies run on a background pool; the main thread only lays out finished text.
class SessionPayloadPanel : public QWidget {
  Q_OBJECT

 public:
  SessionPayloadPanel(DetailPayload payload, Scheduler& scheduler, QWidget* parent = nullptr,
                      BackgroundTaskRunner& runner = ThreadPoolTaskRunner::shared());
  ~SessionPayloadPanel() override;

  void setPayload(DetailPayload payload);
  void setSearchQuery(const QString& query);
  // A panel about to be given another payload: meanwhile nothing of what it shows is rendered or
  // laid out further. It goes on when let go.
  void setHeld(bool held);
  bool isHeld() const { return held_; }

  const DetailPayload& payload() const;
  PayloadPanelState& state() { return *state_; }
  const PayloadPanelState& state() const { return *state_; }

  // Parts, for tests and pictures.
  PayloadPresentationPicker* presentationPicker() const { return picker_; }
  PayloadCopyButton* copyButton() const { return copyButton_; }
  PayloadCapsule* searchHitBadge() const { return searchBadge_; }
  PayloadProgressIndicator* progressIndicator() const { return progress_; }
  PayloadTextView* textView() const { return textView_; }
  PayloadTextView* unwrappedTextView() const { return unwrappedView_; }
  QScrollArea* sidewaysScrollArea() const { return sideways_; }
  HeaderParameterTable* headerTable() const { return headerTable_; }
  PayloadImagePreviewSection* imageSection() const { return imageSection_; }
  Base64PreviewBlock* base64Block() const { return base64Block_; }
  // Lays out every pending line of the text views and header rows now (pictures and tests).
  void completeTextLayout();

 signals:
  void copyCompleted(bool isPartial);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void refresh();
  void refreshHeader();
  void refreshContent();
  void retranslate();
  QColor accentColor() const;

  std::unique_ptr<PayloadPanelState> state_;
  NotificationCenter::Registration languageObserver_;

  QWidget* header_;
  NimbraSymbolView* icon_;
  NimbraLabel* title_;
  PayloadCapsule* sizeCapsule_;
  PayloadCapsule* searchBadge_;
  PayloadProgressIndicator* progress_;
  PayloadCopyButton* copyButton_;
  PayloadPresentationPicker* picker_;

  QWidget* content_;
  PayloadTextView* textView_;
  Base64PreviewBlock* base64Block_;
  QScrollArea* sideways_;
  PayloadTextView* unwrappedView_;
  HeaderParameterTable* headerTable_;
  PayloadImagePreviewSection* imageSection_;

  // What each view shows now, so a refresh sets only what changed.
  std::shared_ptr<const PreparedPayload> textShown_, unwrappedShown_, base64Shown_, imageShown_;
  // The accent the text views' formats were made for; setting formats lays every line out again.
  std::optional<DetailPayloadAccent> formatsAccent_;
  // The accent the card was last asked to paint with.
  std::optional<DetailPayloadAccent> cardAccent_;
  bool held_ = false;
  bool textPlaceholder_ = false;
  bool unwrappedPlaceholder_ = false;
};

}  // namespace nimbra
