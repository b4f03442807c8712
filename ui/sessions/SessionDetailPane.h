#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/view_state/SessionDetailTab.h"
#include "ui/sessions/AllTransactionsPopover.h"
#include "ui/sessions/payload/core/DetailPayload.h"

class QScrollArea;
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
class SessionDetailPane : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSummaryColumnWidth = 230;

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
  // The panels made so far, in column order, and the payloads of every panel the column holds.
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
  SessionPayloadPanel* makePanel(const DetailPayload& payload);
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
  // A panel, or until it is made a placeholder as tall as a small panel, per payload.
  std::vector<QWidget*> slots_;
  std::vector<SessionPayloadPanel*> panels_;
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
