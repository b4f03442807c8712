#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/view_state/SessionDetailTab.h"
#include "ui/sessions/AllTransactionsPopover.h"
#include "ui/sessions/payload/core/DetailPayload.h"

class QScrollArea;
class QSpacerItem;
class QStackedLayout;
class QVBoxLayout;

namespace nimbra {

class AllTransactionsPopover;
class BackgroundTaskRunner;
class HTTPUnavailableNotice;
class NimbraAppModel;
class NimbraCard;
class NimbraEmptyState;
class Scheduler;
class SessionDetailHeader;
class SessionDetailTabBar;
class SessionOverview;
class SessionPayloadPanel;
class SessionsPageState;
class TransactionNavigatorCard;

// The right side of the sessions page. Without a session a placeholder; otherwise the session's
// header, the three tabs and a scrolling column that holds, by tab, the transaction navigator
// (two or more transactions, not on the raw tab), a card while the session is parsed, a notice
// when it holds no HTTP, or one payload panel per head, body or stream; on wide pages the
// session's overview stands in a 230-wide column beside it. Changing the tab, the shown
// transaction or the session scrolls the column back to its top. The column is lazy: a panel is
// made only when it comes within a screen's height of what is shown (a panel below a head of
// thousands of headers waits until it is scrolled to).
//
// Moving to another session or transaction changes what the panels show, not the panels: each
// takes the new payload (afresh, as a new panel would start), and panels no longer needed wait
// hidden for the next ones. A screen reader is thus told only what changed, never of a pane torn
// down and built again. A parse that comes back within kParsingCardDelay goes straight from the
// previous session's panels to the new ones; only a longer one shows the parsing card.
// The keyboard goes through the pane in reading order: the tabs, the column from its top (the
// navigator, each panel's copy button, presentations and content), then the overview column.
class SessionDetailPane : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSummaryColumnWidth = 230;
  static constexpr std::chrono::milliseconds kParsingCardDelay{150};

  SessionDetailPane(NimbraAppModel& model, SessionsPageState& state, Scheduler& scheduler,
                    BackgroundTaskRunner& payloadRunner, QWidget* parent);
  ~SessionDetailPane() override;

  // Builds what the model and the page state say now.
  void refresh();
  void setWide(bool wide);
  bool isWide() const { return wide_; }

  // Parts, for tests and pictures.
  NimbraEmptyState* placeholder() const { return placeholder_; }
  SessionDetailHeader* header() const { return header_; }
  SessionDetailTabBar* tabBar() const { return tabs_; }
  QScrollArea* scrollArea() const { return scroll_; }
  TransactionNavigatorCard* navigator() const { return navigator_; }
  NimbraCard* parsingCard() const { return parsingCard_; }
  HTTPUnavailableNotice* notice() const { return notice_; }
  // The panels made so far, in column order, and the payloads of every panel the column holds
  // (panels waiting hidden for later payloads are not among them).
  const std::vector<SessionPayloadPanel*>& payloadPanels() const { return panels_; }
  const std::vector<DetailPayload>& payloads() const { return payloads_; }
  QWidget* summaryColumn() const { return summaryColumn_; }
  SessionOverview* overview() const { return overview_; }
  AllTransactionsPopover* allTransactionsPopover() const { return popover_; }
  bool showsContent() const;

 signals:
  void copyCompleted(bool isPartial);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void syncPayloadPanels(const std::vector<DetailPayload>& payloads);
  // A hidden panel waiting for a payload, given this one, or a new panel.
  SessionPayloadPanel* panelFor(const DetailPayload& payload);
  SessionPayloadPanel* makePanel(const DetailPayload& payload);
  // Hides a panel no payload needs now and lets go of what it showed, keeping it for later.
  void park(SessionPayloadPanel* panel);
  void collectPanels();
  // Puts the pane's Tab stops in reading order (see above).
  void orderTabStops();
  // Makes the panels that lie within a screen's height below what the column shows.
  void makePanelsInReach();
  void scheduleMakingPanels();
  void refreshOverview();
  void syncPopover();
  void scheduleScrollToTop();

  NimbraAppModel& model_;
  SessionsPageState& state_;
  Scheduler& scheduler_;
  BackgroundTaskRunner& payloadRunner_;

  QStackedLayout* stack_;
  NimbraEmptyState* placeholder_;
  QWidget* content_;
  SessionDetailHeader* header_;
  SessionDetailTabBar* tabs_;
  QScrollArea* scroll_;
  QVBoxLayout* column_;
  TransactionNavigatorCard* navigator_;
  NimbraCard* parsingCard_;
  HTTPUnavailableNotice* notice_;
  std::vector<DetailPayload> payloads_;
  // A panel, or until it is made a space as tall as a small panel, per payload.
  struct Slot {
    SessionPayloadPanel* panel = nullptr;
    QSpacerItem* space = nullptr;
  };
  std::vector<Slot> slots_;
  std::vector<SessionPayloadPanel*> panels_;
  std::vector<SessionPayloadPanel*> parked_;
  // The parse whose card is put off (kParsingCardDelay), and whether the card is due.
  std::optional<std::string> parsingSessionID_;
  bool parsingCardDue_ = false;
  std::uint64_t parsingGeneration_ = 0;
  bool makingScheduled_ = false;
  QWidget* summaryColumn_;
  QScrollArea* summaryScroll_;
  SessionOverview* overview_;
  QPointer<AllTransactionsPopover> popover_;
  bool wide_ = false;

  // What the column showed last, so a change of any of them scrolls it back up.
  struct ShownPlace {
    std::string sessionID;
    SessionDetailTab tab = SessionDetailTab::overview;
    std::size_t index = 0;
    bool operator==(const ShownPlace&) const = default;
  };
  std::optional<ShownPlace> shownPlace_;
};

}  // namespace nimbra
