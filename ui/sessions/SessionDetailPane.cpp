#include "ui/sessions/SessionDetailPane.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_map>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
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
  const bool samePanels = payloads_.size() == payloads.size() &&
                          std::equal(payloads_.begin(), payloads_.end(), payloads.begin(),
                                     [](const DetailPayload& shown, const DetailPayload& payload) {
                                       return shown.id == payload.id;
                                     });
  if (samePanels) {
    for (std::size_t i = 0; i < payloads.size(); ++i) {
      if (auto* panel = qobject_cast<SessionPayloadPanel*>(slots_[i])) {
        if (!showsSamePayload(panel->payload(), payloads[i])) panel->setPayload(payloads[i]);
        panel->setSearchQuery(query);
      }
    }
    payloads_ = payloads;
    makePanelsInReach();
    return;
  }

  std::unordered_map<std::string, SessionPayloadPanel*> existing;
  for (QWidget* slot : slots_) {
    column_->removeWidget(slot);
    if (auto* panel = qobject_cast<SessionPayloadPanel*>(slot)) {
      existing.emplace(panel->payload().id, panel);
    } else {
      slot->hide();
      slot->deleteLater();
    }
  }
  slots_.clear();
  panels_.clear();
  // Panels go after the navigator, the parsing card and the notice, before the closing stretch.
  int position = column_->indexOf(notice_) + 1;
  for (const auto& payload : payloads) {
    QWidget* slot = nullptr;
    if (const auto found = existing.find(payload.id); found != existing.end()) {
      auto* panel = found->second;
      existing.erase(found);
      if (!showsSamePayload(panel->payload(), payload)) panel->setPayload(payload);
      panel->setSearchQuery(query);
      panels_.push_back(panel);
      slot = panel;
    } else {
      slot = new QWidget(scroll_->widget());
      slot->setFixedHeight(kUnmadePanelHeight);
    }
    column_->insertWidget(position++, slot);
    slot->show();
    slots_.push_back(slot);
  }
  for (auto& [id, panel] : existing) {
    panel->hide();
    panel->deleteLater();
  }
  payloads_ = payloads;
  makePanelsInReach();
}

SessionPayloadPanel* SessionDetailPane::makePanel(const DetailPayload& payload) {
  auto* panel = new SessionPayloadPanel(payload, scheduler_, scroll_->widget(), payloadRunner_);
  connect(panel, &SessionPayloadPanel::copyCompleted, this, &SessionDetailPane::copyCompleted);
  panel->setSearchQuery(QString::fromStdString(state_.searchQuery()));
  return panel;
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
    if (!qobject_cast<SessionPayloadPanel*>(slots_[i])) {
      QWidget* placeholder = slots_[i];
      auto* panel = makePanel(payloads_[i]);
      column_->insertWidget(column_->indexOf(placeholder), panel);
      column_->removeWidget(placeholder);
      placeholder->hide();
      placeholder->deleteLater();
      panel->show();
      slots_[i] = panel;
      made = true;
    }
    y += heightIn(slots_[i], width) + spacing;
  }
  if (!made) return;
  panels_.clear();
  for (QWidget* slot : slots_)
    if (auto* panel = qobject_cast<SessionPayloadPanel*>(slot)) panels_.push_back(panel);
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
