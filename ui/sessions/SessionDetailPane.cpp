#include "ui/sessions/SessionDetailPane.h"

#include <algorithm>
#include <initializer_list>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "app/Scheduler.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraAccessibleSettling.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCard.h"
#include "ui/kit/NimbraEmptyState.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/sessions/AllTransactionsPopover.h"
#include "ui/sessions/core/DetailPayloadList.h"
#include "ui/sessions/HTTPUnavailableNotice.h"
#include "ui/sessions/SessionDetailHeader.h"
#include "ui/sessions/SessionDetailTabBar.h"
#include "ui/sessions/SessionOverview.h"
#include "ui/sessions/SessionsPageState.h"
#include "ui/sessions/TransactionNavigatorCard.h"
#include "ui/sessions/payload/PayloadProgressIndicator.h"
#include "ui/sessions/payload/SessionPayloadPanel.h"

namespace nimbra {

namespace {

// What a panel not made yet takes in the column: about a small panel's height (its header and the
// content area's least height), so the scroll bar tells roughly how much there is.
constexpr int kUnmadePanelHeight = 230;

int heightIn(const QWidget* widget, int width) {
  return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

// A scroll area whose page shows the canvas behind it.
QScrollArea* transparentScrollArea(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  scroll->setWidget(content);
  return scroll;
}

// The 230-wide column beside the detail: a border line, then the overview on the surface colour.
class SummaryColumn final : public QWidget {
 public:
  explicit SummaryColumn(QWidget* parent) : QWidget(parent) {
    setFixedWidth(1 + SessionDetailPane::kSummaryColumnWidth);
    connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const NimbraPalette palette = NimbraPalette::current();
    painter.fillRect(QRect(0, 0, 1, height()), palette.border());
    painter.fillRect(QRect(1, 0, width() - 1, height()), palette.surface());
  }
};

}  // namespace

SessionDetailPane::SessionDetailPane(NimbraAppModel& model, SessionsPageState& state, Scheduler& scheduler,
                                     BackgroundTaskRunner& payloadRunner, QWidget* parent)
    : QWidget(parent), model_(model), state_(state), scheduler_(scheduler), payloadRunner_(payloadRunner) {
  stack_ = new QStackedLayout(this);
  placeholder_ = new NimbraEmptyState("sidebar.right", QString(), QString(), this);
  stack_->addWidget(placeholder_);

  content_ = new QWidget(this);
  auto* contentColumn = new QVBoxLayout(content_);
  contentColumn->setContentsMargins(0, 0, 0, 0);
  contentColumn->setSpacing(0);
  header_ = new SessionDetailHeader(content_);
  contentColumn->addWidget(header_);
  auto* split = new QHBoxLayout;
  split->setSpacing(0);
  contentColumn->addLayout(split, 1);

  auto* detail = new QVBoxLayout;
  detail->setSpacing(0);
  tabs_ = new SessionDetailTabBar(content_);
  auto* tabsRow = new QHBoxLayout;
  tabsRow->setContentsMargins(0, 10, 0, 10);
  tabsRow->addStretch(1);
  tabsRow->addWidget(tabs_);
  tabsRow->addStretch(1);
  detail->addLayout(tabsRow);

  auto* columnWidget = new QWidget;
  column_ = new QVBoxLayout(columnWidget);
  column_->setContentsMargins(14, 14, 14, 14);
  column_->setSpacing(14);
  navigator_ = new TransactionNavigatorCard(columnWidget);
  column_->addWidget(navigator_);
  parsingCard_ = new NimbraCard(columnWidget, 12, false);
  parsingCard_->setMinimumHeight(120);
  {
    auto* row = new QHBoxLayout(parsingCard_);
    row->setSpacing(10);
    row->addStretch(1);
    auto* spinner = new PayloadProgressIndicator(parsingCard_);
    spinner->setFixedSize(18, 18);
    row->addWidget(spinner, 0, Qt::AlignVCenter);
    auto* text = new NimbraLabel(QString(), 13, QFont::Medium, &NimbraPalette::secondaryText, parsingCard_);
    text->setObjectName(QStringLiteral("parsingText"));
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addStretch(1);
  }
  column_->addWidget(parsingCard_);
  notice_ = new HTTPUnavailableNotice(columnWidget);
  column_->addWidget(notice_);
  column_->addStretch(1);
  scroll_ = transparentScrollArea(columnWidget, content_);
  detail->addWidget(scroll_, 1);
  split->addLayout(detail, 1);

  summaryColumn_ = new SummaryColumn(content_);
  auto* summaryLayout = new QHBoxLayout(summaryColumn_);
  summaryLayout->setContentsMargins(1, 0, 0, 0);
  summaryLayout->setSpacing(0);
  overview_ = new SessionOverview(nullptr);
  summaryScroll_ = transparentScrollArea(overview_, summaryColumn_);
  summaryLayout->addWidget(summaryScroll_);
  summaryColumn_->setVisible(false);
  split->addWidget(summaryColumn_);
  // What the two columns show while a session is prepared (a "preparing" indicator, the parsing
  // card, the panels that wait through a parse, scroll bars that come and go with them) is told
  // once it settles: the keys moving through the list bring a new session every moment.
  for (QWidget* column : std::initializer_list<QWidget*>{scroll_, summaryScroll_})
    NimbraAccessibleSettling::install(column, scheduler_);
  stack_->addWidget(content_);

  connect(tabs_, &SessionDetailTabBar::tabClicked, &state_, &SessionsPageState::setDetailTab);
  connect(navigator_, &TransactionNavigatorCard::previousClicked, &state_, &SessionsPageState::selectPreviousTransaction);
  connect(navigator_, &TransactionNavigatorCard::nextClicked, &state_, &SessionsPageState::selectNextTransaction);
  connect(navigator_, &TransactionNavigatorCard::allTransactionsClicked, &state_,
          &SessionsPageState::toggleAllTransactions);
  connect(notice_, &HTTPUnavailableNotice::openSettingsClicked, this,
          [this] { model_.setSelectedSection(NimbraSection::settings); });
  // Scrolling, a column that grew or shrank and a resized view may bring panels within reach.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &SessionDetailPane::scheduleMakingPanels);
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &SessionDetailPane::scheduleMakingPanels);
  scroll_->viewport()->installEventFilter(this);
  refresh();
}

SessionDetailPane::~SessionDetailPane() {
  if (popover_) popover_->disconnect(this);
}

bool SessionDetailPane::showsContent() const { return stack_->currentWidget() == content_; }

void SessionDetailPane::setWide(bool wide) {
  if (wide == wide_) return;
  wide_ = wide;
  summaryColumn_->setVisible(wide && showsContent());
  // The overview is not kept current while it is hidden: it takes the selected session as it appears.
  if (wide) refreshOverview();
}

void SessionDetailPane::refreshOverview() {
  if (!wide_ || !showsContent()) return;
  if (const auto session = state_.shownSession()) overview_->refresh(*session);
}

bool SessionDetailPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) scheduleMakingPanels();
  return QWidget::eventFilter(watched, event);
}

void SessionDetailPane::refresh() {
  const auto session = state_.shownSession();
  if (!session) {
    placeholder_->setTitle(qt::localized("选择一个会话"));
    placeholder_->setMessage(qt::localized("请求头、请求体、响应头和响应体将在这里显示。"));
    stack_->setCurrentWidget(placeholder_);
    parsingSessionID_.reset();
    syncPayloadPanels({});
    shownPlace_.reset();
    syncPopover();
    return;
  }
  stack_->setCurrentWidget(content_);
  summaryColumn_->setVisible(wide_);
  header_->refresh(*session);
  refreshOverview();
  const SessionDetailTab tab = state_.detailTab();
  tabs_->refresh(tab);
  // Tab stops on both scrolling parts, so each is named by what it shows.
  setNimbraAccessibleName(scroll_, qt::localized(to_string(tab)));
  setNimbraAccessibleName(summaryScroll_, qt::localized("会话信息"));

  const SharedHTTPTransactions transactions = state_.transactionsOf(session->id);
  const std::size_t count = transactions ? transactions->transactions.size() : 0;
  const std::size_t shownIndex = state_.shownTransactionIndex(count);
  const bool raw = tab == SessionDetailTab::raw;

  const bool parsing = !raw && state_.isInspectingSession() && state_.inspectedSessionID() != session->id;
  if (!parsing) {
    parsingSessionID_.reset();
    parsingCardDue_ = false;
  } else if (parsingSessionID_ != session->id) {
    // Most parses come back within a frame or two: the column keeps what it shows until then, and
    // goes from it straight to the new session's panels. The card comes when a parse takes longer,
    // or at once when the column shows nothing of a session yet.
    parsingSessionID_ = session->id;
    parsingCardDue_ = !shownPlace_ || parsingCard_->isVisibleTo(this);
    const std::uint64_t generation = ++parsingGeneration_;
    if (!parsingCardDue_) {
      scheduler_.schedule(kParsingCardDelay, this, [this, generation] {
        if (generation != parsingGeneration_ || !parsingSessionID_) return;
        parsingCardDue_ = true;
        refresh();
      });
    }
  }
  if (parsing && !parsingCardDue_) {
    // What the panels show is about to go: no render or layout of it goes on meanwhile.
    for (auto* panel : panels_) panel->setHeld(true);
    syncPopover();
    return;
  }

  const bool navigates = count >= 2 && !raw;
  navigator_->setVisible(navigates);
  if (navigates) navigator_->refresh(transactions, shownIndex);

  const bool noHTTP = !raw && !parsing && count == 0;
  parsingCard_->setVisible(parsing);
  if (auto* text = parsingCard_->findChild<NimbraLabel*>(QStringLiteral("parsingText")))
    text->setText(qt::localized("正在后台解析 HTTP 会话…"));
  notice_->setVisible(noHTTP);
  if (noHTTP) notice_->refresh(*session);
  syncPayloadPanels(parsing || noHTTP ? std::vector<DetailPayload>{}
                                      : detailPayloads(*session, transactions, shownIndex, tab));
  for (auto* panel : panels_) panel->setHeld(false);

  const ShownPlace place{session->id, tab, shownIndex};
  if (shownPlace_ && !(*shownPlace_ == place)) scheduleScrollToTop();
  shownPlace_ = place;
  syncPopover();
}

namespace {

// What a panel keeps while it waits hidden: the payload's look (so nothing it would read aloud
// changes) without its content, under an id no payload has, so its renders and caches go.
DetailPayload parkedCopy(const DetailPayload& payload) {
  DetailPayload parked = payload;
  parked.id += "\n(parked)";
  parked.content.message.reset();
  parked.content.rawBytes = SharedBytes();
  return parked;
}

}  // namespace

void SessionDetailPane::syncPayloadPanels(const std::vector<DetailPayload>& payloads) {
  const QString query = QString::fromStdString(state_.searchQuery());
  // A refresh of the same place keeps the panels where they stand; a panel is handed its payload
  // only when what it shows changed, so a session that grows elsewhere costs its panels nothing.
  const bool samePanels = payloads_.size() == payloads.size() &&
                          std::equal(payloads_.begin(), payloads_.end(), payloads.begin(),
                                     [](const DetailPayload& shown, const DetailPayload& payload) {
                                       return shown.id == payload.id;
                                     });
  if (samePanels) {
    for (std::size_t i = 0; i < payloads.size(); ++i) {
      if (auto* panel = slots_[i].panel) {
        if (!showsSamePayload(panel->payload(), payloads[i])) panel->setPayload(payloads[i]);
        panel->setSearchQuery(query);
      }
    }
    payloads_ = payloads;
    makePanelsInReach();
    return;
  }

  std::vector<Slot> previous = std::move(slots_);
  slots_.assign(payloads.size(), Slot{});
  for (const Slot& slot : previous) {
    if (slot.panel) {
      column_->removeWidget(slot.panel);
    } else {
      column_->removeItem(slot.space);
      delete slot.space;
    }
  }
  // A panel whose payload stays keeps it with all it holds (the bodies between the overview and
  // body tabs).
  std::vector<SessionPayloadPanel*> others;
  for (const Slot& slot : previous) {
    if (!slot.panel) continue;
    const auto kept = std::find_if(payloads.begin(), payloads.end(), [&](const DetailPayload& payload) {
      return payload.id == slot.panel->payload().id;
    });
    const auto index = static_cast<std::size_t>(kept - payloads.begin());
    if (kept != payloads.end() && !slots_[index].panel) {
      slots_[index].panel = slot.panel;
    } else {
      others.push_back(slot.panel);
    }
  }
  // The others take the new payloads from the top, starting afresh as new panels would; what is
  // left of them waits hidden.
  std::size_t nextOther = 0;
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    if (slots_[i].panel) continue;
    if (nextOther < others.size()) {
      slots_[i].panel = others[nextOther++];
      slots_[i].panel->setPayload(payloads[i]);
    } else {
      slots_[i].space = new QSpacerItem(0, kUnmadePanelHeight, QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
  }
  for (; nextOther < others.size(); ++nextOther) park(others[nextOther]);

  // Panels go after the navigator, the parsing card and the notice, before the closing stretch.
  int position = column_->indexOf(notice_) + 1;
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    if (auto* panel = slots_[i].panel) {
      if (!showsSamePayload(panel->payload(), payloads[i])) panel->setPayload(payloads[i]);
      panel->setSearchQuery(query);
      column_->insertWidget(position++, panel);
      panel->show();
    } else {
      column_->insertItem(position++, slots_[i].space);
    }
  }
  payloads_ = payloads;
  const std::vector<SessionPayloadPanel*> before = std::move(panels_);
  collectPanels();
  // Panels that only took new payloads keep their places in the Tab order.
  if (panels_ != before) orderTabStops();
  makePanelsInReach();
}

SessionPayloadPanel* SessionDetailPane::panelFor(const DetailPayload& payload) {
  if (parked_.empty()) return makePanel(payload);
  // In the order they were parked: the panels a parse took down come back in their places, each
  // with the kind of payload it had, so nothing is renamed that will show the same.
  SessionPayloadPanel* panel = parked_.front();
  parked_.erase(parked_.begin());
  panel->setPayload(payload);
  panel->setSearchQuery(QString::fromStdString(state_.searchQuery()));
  return panel;
}

SessionPayloadPanel* SessionDetailPane::makePanel(const DetailPayload& payload) {
  auto* panel = new SessionPayloadPanel(payload, scheduler_, scroll_->widget(), payloadRunner_);
  connect(panel, &SessionPayloadPanel::copyCompleted, this, &SessionDetailPane::copyCompleted);
  panel->setSearchQuery(QString::fromStdString(state_.searchQuery()));
  return panel;
}

void SessionDetailPane::park(SessionPayloadPanel* panel) {
  // Hidden first: a hidden panel renders nothing for what it is given.
  panel->hide();
  panel->setHeld(false);
  panel->setPayload(parkedCopy(panel->payload()));
  parked_.push_back(panel);
}

void SessionDetailPane::collectPanels() {
  panels_.clear();
  for (const Slot& slot : slots_)
    if (slot.panel) panels_.push_back(slot.panel);
}

void SessionDetailPane::scheduleMakingPanels() {
  if (makingScheduled_) return;
  makingScheduled_ = true;
  QMetaObject::invokeMethod(this, [this] {
    makingScheduled_ = false;
    makePanelsInReach();
  }, Qt::QueuedConnection);
}

void SessionDetailPane::makePanelsInReach() {
  // Where each slot lies follows from the heights of what stands above it, so this needs no
  // finished layout: a refresh makes what it shows at once.
  const QMargins margins = column_->contentsMargins();
  const int width = std::max(1, scroll_->viewport()->width() - margins.left() - margins.right());
  const int spacing = column_->spacing();
  const int reach = scroll_->verticalScrollBar()->value() + 2 * scroll_->viewport()->height();
  int y = margins.top();
  for (const QWidget* above : std::initializer_list<const QWidget*>{navigator_, parsingCard_, notice_})
    if (!above->isHidden()) y += heightIn(above, width) + spacing;
  bool made = false;
  for (std::size_t i = 0; i < slots_.size() && y <= reach; ++i) {
    Slot& slot = slots_[i];
    if (!slot.panel) {
      auto* panel = panelFor(payloads_[i]);
      const int index = column_->indexOf(slot.space);
      column_->removeItem(slot.space);
      delete slot.space;
      slot.space = nullptr;
      column_->insertWidget(index, panel);
      panel->show();
      slot.panel = panel;
      made = true;
    }
    y += heightIn(slot.panel, width) + spacing;
  }
  if (!made) return;
  collectPanels();
  orderTabStops();
}

void SessionDetailPane::orderTabStops() {
  // The pane's Tab stops as the window's chain has them now: panels made later than the overview
  // column come after it there, and after whatever else the window made meanwhile.
  QWidget* const top = window();
  std::vector<QWidget*> stops;
  for (QWidget* widget = top->nextInFocusChain(); widget != top; widget = widget->nextInFocusChain()) {
    if (isAncestorOf(widget) && widget->window() == top && (widget->focusPolicy() & Qt::TabFocus) &&
        !widget->focusProxy())
      stops.push_back(widget);
  }
  // Reading order: the tabs, the column (its own stop, then what it holds from the top), the
  // overview column last.
  std::vector<const QWidget*> parts{tabs_, scroll_};
  for (const QWidget* above : std::initializer_list<const QWidget*>{navigator_, parsingCard_, notice_})
    parts.push_back(above);
  for (const Slot& slot : slots_)
    if (slot.panel) parts.push_back(slot.panel);
  parts.push_back(summaryColumn_);
  const auto rank = [&](const QWidget* widget) {
    std::size_t found = 0;  // the header, and anything before the tabs
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (parts[i] == widget || parts[i]->isAncestorOf(widget)) found = i + 1;
    return found;
  };
  std::stable_sort(stops.begin(), stops.end(),
                   [&](const QWidget* a, const QWidget* b) { return rank(a) < rank(b); });
  for (std::size_t i = 1; i < stops.size(); ++i) {
    if (stops[i - 1]->nextInFocusChain() != stops[i]) QWidget::setTabOrder(stops[i - 1], stops[i]);
  }
}

void SessionDetailPane::syncPopover() {
  const bool show = state_.isShowingAllTransactions() && navigator_->isVisibleTo(this) && showsContent();
  if (!show) {
    if (popover_ && popover_->isVisible()) popover_->hide();
    return;
  }
  if (popover_ && popover_->isVisible()) return;
  if (!popover_) {
    popover_ = new AllTransactionsPopover(this);
    connect(popover_, &AllTransactionsPopover::transactionChosen, &state_, &SessionsPageState::chooseTransaction);
    connect(popover_, &AllTransactionsPopover::closed, this, [this] { state_.setShowingAllTransactions(false); });
  }
  const auto session = state_.shownSession();
  const auto transactions = session ? state_.transactionsOf(session->id) : nullptr;
  const std::size_t count = transactions ? transactions->transactions.size() : 0;
  // Each opening builds the list again and scrolls to the shown transaction.
  popover_->present(transactions, state_.shownTransactionIndex(count), navigator_->allTransactionsButton());
}

void SessionDetailPane::scheduleScrollToTop() {
  QTimer::singleShot(0, this, [this] { scroll_->verticalScrollBar()->setValue(0); });
}

}  // namespace nimbra
