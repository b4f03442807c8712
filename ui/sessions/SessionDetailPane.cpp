#include "ui/sessions/SessionDetailPane.h"

#include <algorithm>
#include <unordered_map>

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCard.h"
#include "ui/kit/NimbraEmptyState.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/sessions/AllTransactionsPopover.h"
#include "ui/sessions/DetailPayloadList.h"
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
  summaryLayout->addWidget(transparentScrollArea(overview_, summaryColumn_));
  summaryColumn_->setVisible(false);
  split->addWidget(summaryColumn_);
  stack_->addWidget(content_);

  connect(tabs_, &SessionDetailTabBar::tabClicked, &state_, &SessionsPageState::setDetailTab);
  connect(navigator_, &TransactionNavigatorCard::previousClicked, &state_, &SessionsPageState::selectPreviousTransaction);
  connect(navigator_, &TransactionNavigatorCard::nextClicked, &state_, &SessionsPageState::selectNextTransaction);
  connect(navigator_, &TransactionNavigatorCard::allTransactionsClicked, &state_,
          &SessionsPageState::toggleAllTransactions);
  connect(notice_, &HTTPUnavailableNotice::openSettingsClicked, this,
          [this] { model_.setSelectedSection(NimbraSection::settings); });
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
}

void SessionDetailPane::refresh() {
  const auto session = model_.selectedSession();
  if (!session) {
    placeholder_->setTitle(qt::localized("选择一个会话"));
    placeholder_->setMessage(qt::localized("请求头、请求体、响应头和响应体将在这里显示。"));
    stack_->setCurrentWidget(placeholder_);
    syncPayloadPanels({});
    shownPlace_.reset();
    syncPopover();
    return;
  }
  stack_->setCurrentWidget(content_);
  summaryColumn_->setVisible(wide_);
  header_->refresh(*session);
  if (wide_) overview_->refresh(*session);
  const SessionDetailTab tab = state_.detailTab();
  tabs_->refresh(tab);

  const SharedHTTPTransactions transactions = state_.transactionsOf(session->id);
  const std::size_t count = transactions ? transactions->transactions.size() : 0;
  const std::size_t shownIndex = state_.shownTransactionIndex(count);
  const bool raw = tab == SessionDetailTab::raw;

  const bool navigates = count >= 2 && !raw;
  navigator_->setVisible(navigates);
  if (navigates) navigator_->refresh(transactions, shownIndex);

  const bool parsing = !raw && state_.isInspectingSession() && state_.inspectedSessionID() != session->id;
  const bool noHTTP = !raw && !parsing && count == 0;
  parsingCard_->setVisible(parsing);
  if (auto* text = parsingCard_->findChild<NimbraLabel*>(QStringLiteral("parsingText")))
    text->setText(qt::localized("正在后台解析 HTTP 会话…"));
  notice_->setVisible(noHTTP);
  if (noHTTP) notice_->refresh(*session);
  syncPayloadPanels(parsing || noHTTP ? std::vector<DetailPayload>{}
                                      : detailPayloads(*session, transactions, shownIndex, tab));

  const ShownPlace place{session->id, tab, shownIndex};
  if (shownPlace_ && !(*shownPlace_ == place)) scheduleScrollToTop();
  shownPlace_ = place;
  syncPopover();
}

void SessionDetailPane::syncPayloadPanels(const std::vector<DetailPayload>& payloads) {
  const QString query = QString::fromStdString(state_.searchQuery());
  // A refresh of the same place keeps the panels where they stand; a panel is handed its payload
  // only when what it shows changed, so a session that grows elsewhere costs its panels nothing.
  const bool samePanels = panels_.size() == payloads.size() &&
                          std::equal(panels_.begin(), panels_.end(), payloads.begin(),
                                     [](const SessionPayloadPanel* panel, const DetailPayload& payload) {
                                       return panel->payload().id == payload.id;
                                     });
  if (samePanels) {
    for (std::size_t i = 0; i < payloads.size(); ++i) {
      if (!showsSamePayload(panels_[i]->payload(), payloads[i])) panels_[i]->setPayload(payloads[i]);
      panels_[i]->setSearchQuery(query);
    }
    return;
  }

  std::unordered_map<std::string, SessionPayloadPanel*> existing;
  for (auto* panel : panels_) {
    column_->removeWidget(panel);
    existing.emplace(panel->payload().id, panel);
  }
  std::vector<SessionPayloadPanel*> panels;
  // Panels go after the navigator, the parsing card and the notice, before the closing stretch.
  int position = column_->indexOf(notice_) + 1;
  for (const auto& payload : payloads) {
    SessionPayloadPanel* panel = nullptr;
    if (const auto found = existing.find(payload.id); found != existing.end()) {
      panel = found->second;
      existing.erase(found);
      if (!showsSamePayload(panel->payload(), payload)) panel->setPayload(payload);
    } else {
      panel = new SessionPayloadPanel(payload, scheduler_, scroll_->widget(), payloadRunner_);
      connect(panel, &SessionPayloadPanel::copyCompleted, this, &SessionDetailPane::copyCompleted);
    }
    panel->setSearchQuery(query);
    column_->insertWidget(position++, panel);
    panel->show();
    panels.push_back(panel);
  }
  for (auto& [id, panel] : existing) {
    panel->hide();
    panel->deleteLater();
  }
  panels_ = std::move(panels);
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
  const auto session = model_.selectedSession();
  const auto transactions = session ? state_.transactionsOf(session->id) : nullptr;
  const std::size_t count = transactions ? transactions->transactions.size() : 0;
  // Each opening builds the list again and scrolls to the shown transaction.
  popover_->present(transactions, state_.shownTransactionIndex(count), navigator_->allTransactionsButton());
}

void SessionDetailPane::scheduleScrollToTop() {
  QTimer::singleShot(0, this, [this] { scroll_->verticalScrollBar()->setValue(0); });
}

}  // namespace nimbra
