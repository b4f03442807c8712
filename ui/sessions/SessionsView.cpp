#include "ui/sessions/SessionsView.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "ui/kit/CaptureExportConfirmation.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/accessibility/NimbraAnnouncement.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraToastCard.h"
#include "ui/kit/NimbraToastPresenter.h"
#include "ui/sessions/SessionDetailPane.h"
#include "ui/sessions/SessionListPanel.h"
#include "ui/sessions/SessionListTitleBlock.h"
#include "ui/sessions/SessionSearchField.h"
#include "ui/sessions/SessionsHeaderBar.h"
#include "ui/sessions/SessionsPageState.h"
#include "ui/sessions/SessionsTaskRunner.h"
#include "ui/sessions/payload/BackgroundTaskRunner.h"

namespace nimbra {

SessionsView::SessionsView(const NimbraPageContext& context, QWidget* parent)
    : SessionsView(context, parent, SessionsTaskRunner::search(), SessionsTaskRunner::inspection(),
                   ThreadPoolTaskRunner::shared()) {}

SessionsView::SessionsView(const NimbraPageContext& context, QWidget* parent, BackgroundTaskRunner& searchRunner,
                           BackgroundTaskRunner& inspectionRunner, BackgroundTaskRunner& payloadRunner)
    : QWidget(parent), model_(context.model), host_(context.host) {
  state_ = new SessionsPageState(model_, context.scheduler, searchRunner, inspectionRunner, this);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  header_ = new SessionsHeaderBar(this);
  page->addWidget(header_);
  split_ = new QWidget(this);
  split_->installEventFilter(this);
  page->addWidget(split_, 1);
  list_ = new SessionListPanel(context.scheduler, split_);
  detail_ = new SessionDetailPane(model_, *state_, context.scheduler, payloadRunner, split_);
  toasts_ = new NimbraToastPresenter(this, context.scheduler);

  // The user's actions.
  connect(header_->searchField(), &SessionSearchField::textChanged, state_, &SessionsPageState::setSearchText);
  connect(header_->searchField(), &SessionSearchField::clearClicked, state_, &SessionsPageState::clearSearch);
  connect(header_->pauseButton(), &QAbstractButton::clicked, this, &SessionsView::togglePause);
  connect(header_->exportButton(), &QAbstractButton::clicked, this, &SessionsView::requestExport);
  connect(header_->clearButton(), &QAbstractButton::clicked, this, &SessionsView::requestClear);
  connect(list_, &SessionListPanel::protocolFilterClicked, state_, &SessionsPageState::selectProtocolFilter);
  connect(list_, &SessionListPanel::sessionClicked, state_, &SessionsPageState::selectSession);
  connect(list_, &SessionListPanel::sessionReached, state_, &SessionsPageState::reachSession);
  connect(list_, &SessionListPanel::keyHeldChanged, state_, &SessionsPageState::setKeyHeld);
  connect(detail_, &SessionDetailPane::copyCompleted, this, &SessionsView::showCopyResultToast);

  // The page state.
  connect(state_, &SessionsPageState::searchTextChanged, this,
          [this] { header_->searchField()->refresh(state_->searchText()); });
  connect(state_, &SessionsPageState::visibleSessionResultsChanged, this, [this] {
    list_->setResults(state_->sharedVisibleSessionResults());
    refreshList();
  });
  for (const auto signal : {&SessionsPageState::isFilteringSessionsChanged, &SessionsPageState::protocolFilterChanged})
    connect(state_, signal, this, &SessionsView::refreshList);
  connect(state_, &SessionsPageState::isFilteringSessionsChanged, this, &SessionsView::speakSearchAnswer);
  connect(state_, &SessionsPageState::searchCleared, this, &SessionsView::speakClearedSearchAnswer);
  connect(state_, &SessionsPageState::keysPaused, list_, &SessionListPanel::chooseReachedRow);
  connect(state_, &SessionsPageState::debouncedSearchTextChanged, this, [this] {
    refreshList();
    detail_->refresh();
    // A search begun after this one is cleared is news, whatever it counts.
    if (!state_->hasSearchQuery()) {
      answeredSearch_.reset();
      spokenResultCount_.clear();
    }
  });
  for (const auto signal : {&SessionsPageState::shownSessionChanged, &SessionsPageState::detailTabChanged,
                            &SessionsPageState::selectedTransactionIndexChanged,
                            &SessionsPageState::isShowingAllTransactionsChanged, &SessionsPageState::inspectionChanged})
    connect(state_, signal, detail_, &SessionDetailPane::refresh);

  // The model.
  connect(&model_, &NimbraAppModel::selectedSessionIDChanged, this,
          [this] { list_->setSelectedSessionID(model_.selectedSessionID()); });
  connect(&model_, &NimbraAppModel::sessionsChanged, detail_, &SessionDetailPane::refresh);
  connect(&model_, &NimbraAppModel::statusChanged, this, [this] {
    refreshHeader();
    list_->refreshEmptyState(model_.isCaptureRunning());
  });
  connect(&model_, &NimbraAppModel::isCapturePausedChanged, this, &SessionsView::refreshHeader);
  connect(&model_, &NimbraAppModel::appliedInterfaceLanguageChanged, this, &SessionsView::retranslate);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));

  list_->setResults(state_->sharedVisibleSessionResults());
  list_->setSelectedSessionID(model_.selectedSessionID());
  list_->refreshEmptyState(model_.isCaptureRunning());
  refreshHeader();
  refreshList();
  detail_->refresh();
}

SessionsView::~SessionsView() = default;

int SessionsView::listWidth(int width) {
  const double share = std::max(kListShare * width, static_cast<double>(kMinimumListWidth));
  return static_cast<int>(std::floor(std::min(share, static_cast<double>(kMaximumListWidth))));
}

bool SessionsView::isWideDetail(int width) { return width > kWideDetailThreshold; }

bool SessionsView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == split_ && event->type() == QEvent::Resize) layoutSplit();
  return QWidget::eventFilter(watched, event);
}

void SessionsView::layoutSplit() {
  const int width = split_->width();
  const int height = split_->height();
  const int listWidth = SessionsView::listWidth(width);
  list_->setGeometry(0, 0, listWidth, height);
  detail_->setGeometry(listWidth + 1, 0, std::max(0, width - listWidth - 1), height);
  detail_->setWide(isWideDetail(width));
}

void SessionsView::refreshHeader() {
  header_->refresh(model_.isCapturePaused(), model_.status() == NimbraAppModel::Status::connected);
}

void SessionsView::refreshList() {
  list_->refreshTitle(state_->hasSearchQuery(), state_->isFilteringSessions(), state_->protocolFilter());
}

// The count changes without the keyboard leaving the search field, so it is spoken, once for
// each new count the user's own search brings. A count that arriving traffic moves while the
// query stays is only shown: a busy capture would otherwise speak over everything the user does.
void SessionsView::speakSearchAnswer() {
  if (!state_->hasSearchQuery() || state_->isFilteringSessions()) return;
  auto search = std::make_pair(state_->searchQuery(), state_->protocolFilter());
  if (answeredSearch_ == search) return;
  answeredSearch_ = std::move(search);
  const QString count = list_->titleBlock()->countLabel()->text();
  if (count == spokenResultCount_) return;
  spokenResultCount_ = count;
  announceToAssistiveTechnology(this, count);
}

// The whole list is back without the keyboard leaving the field (or the clear button): its
// count, in the words of the title ("41 个连接"), tells that the search no longer narrows it.
void SessionsView::speakClearedSearchAnswer() {
  refreshList();
  announceToAssistiveTechnology(this, list_->titleBlock()->countLabel()->text());
}

void SessionsView::retranslate() {
  refreshHeader();
  header_->searchField()->refresh(state_->searchText());
  list_->retranslate();
  list_->refreshEmptyState(model_.isCaptureRunning());
  refreshList();
  detail_->refresh();
}

// --- Actions ---

void SessionsView::togglePause() {
  if (model_.status() != NimbraAppModel::Status::connected) {
    if (model_.isCaptureRunning()) {
      showToast(NimbraToastStyle::information, qt::localized("抓包正在连接"),
                qt::localized("请等待网络连接完成后，再暂停文件写入。"));
    } else {
      showToast(NimbraToastStyle::warning, qt::localized("尚未开始抓包"),
                qt::localized("请先开始抓包，连接成功后才能暂停文件写入。"));
    }
    return;
  }
  model_.toggleCapturePause([page = QPointer<SessionsView>(this)](bool paused) {
    if (page) page->showPauseResultToast(paused);
  });
}

void SessionsView::requestExport() {
  // The action runs after the confirm, when this page may be gone: it holds the model and only a
  // guarded pointer to the page.
  host_.requestExportConfirmation(CaptureExportConfirmation::make(CaptureExportConfirmation::Kind::jsonl),
                                  [model = QPointer<NimbraAppModel>(&model_), page = QPointer<SessionsView>(this)] {
                                    if (!model) return;
                                    model->exportCaptureFile(
                                        NimbraAppModel::kCaptureLogExportKind,
                                        QString::fromUtf8(NimbraAppModel::kSuggestedExportFileName.data(),
                                                          static_cast<qsizetype>(NimbraAppModel::kSuggestedExportFileName.size())),
                                        [page](const std::filesystem::path&) {
                                          if (page) {
                                            page->showToast(NimbraToastStyle::success, qt::localized("JSONL 已导出"),
                                                            qt::localized("会话事件文件已保存到您选择的位置。"));
                                          }
                                        });
                                  });
}

void SessionsView::requestClear() {
  host_.requestExportConfirmation(
      CaptureExportConfirmation::make(CaptureExportConfirmation::Kind::clearSessions),
      [model = QPointer<NimbraAppModel>(&model_), page = QPointer<SessionsView>(this)] {
        if (!model) return;
        // Only a clear that happened is reported; a failed one shows the model's message alone.
        model->clearCapturedData([page] {
          if (!page) return;
          page->state().resetAfterClear();
          page->showToast(NimbraToastStyle::success, qt::localized("会话已清空"),
                          qt::localized("新的网络连接仍会继续显示在会话列表中。"));
        });
      });
}

void SessionsView::showToast(NimbraToastStyle style, const QString& title, const QString& message) {
  toasts_->show(style, title, message);
}

void SessionsView::showPauseResultToast(bool paused) {
  toasts_->showPauseResult(paused);
}

void SessionsView::showCopyResultToast(bool isPartial) {
  if (isPartial) {
    showToast(NimbraToastStyle::warning, qt::localized("已复制已捕获内容"),
              qt::localized("源抓包数据不完整，未捕获部分无法复制。"));
  } else {
    showToast(NimbraToastStyle::success, qt::localized("复制成功"), qt::localized("完整内容已复制到剪贴板。"));
  }
}

void SessionsView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const NimbraPalette palette = NimbraPalette::current();
  paintNimbraInBands(painter, event->rect(), [&] { paintNimbraCanvasBackground(painter, QRectF(rect()), palette); });
  // The divider between the list and the detail.
  const QRect split = split_->geometry();
  painter.fillRect(QRect(split.left() + listWidth(split.width()), split.top(), 1, split.height()), palette.border());
}

QWidget* makeSessionsPage(const NimbraPageContext& context, QWidget* parent) { return new SessionsView(context, parent); }

}  // namespace nimbra
