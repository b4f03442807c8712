#include "ui/sessions/SessionsPageState.h"

#include <algorithm>
#include <utility>

#include "app/NimbraAppModel.h"
#include "platform/Utf8.h"
#include "ui/sessions/core/SessionProtocolFilter.h"
#include "ui/sessions/payload/BackgroundTaskRunner.h"

namespace nimbra {

namespace {

// What a content search works on and hands back; shared between the runner's two halves.
struct SearchJob {
  std::shared_ptr<std::vector<CaptureSession>> sessions;
  SessionListFilterRequest request;
  std::shared_ptr<const SessionSearchMatchCache> previous;
  std::stop_token stop;
  SessionSearchOutput output;
};

struct InspectionJob {
  CaptureSession session;
  std::stop_token stop;
  SharedHTTPTransactions transactions;
};

// The session the model offers for the detail: its selected one, or its newest while nothing is
// selected.
std::optional<std::string> offeredSessionID(const NimbraAppModel& model) {
  if (model.selectedSessionID()) return model.selectedSessionID();
  if (!model.sessions().empty()) return model.sessions().front().id;
  return std::nullopt;
}

}  // namespace

SessionsPageState::SessionsPageState(NimbraAppModel& model, Scheduler& scheduler, BackgroundTaskRunner& searchRunner,
                                     BackgroundTaskRunner& inspectionRunner, QObject* parent)
    : QObject(parent),
      model_(model),
      searchRunner_(searchRunner),
      inspectionRunner_(inspectionRunner),
      searchDebounce_(scheduler, this, kSearchDebounce, [this] { setDebouncedSearchText(searchText_); }),
      protocolFilter_(kAllSessionsFilter),
      visibleSessionResults_(std::make_shared<std::vector<SessionSearchResult>>()),
      sessionSearchMatchCache_(std::make_shared<const SessionSearchMatchCache>()),
      // The page opens on every row, so what the model selected then is in sight.
      adoptedSessionID_(offeredSessionID(model)),
      detailFollow_(scheduler, this, kDetailFollowDelay, [this] {
        if (keyHeld_) {
          // A pause between a held key's repeats: the detail waits on for the release.
          detailFollow_.restart();
          return;
        }
        emit keysPaused();
        updateShownSession();
      }) {
  connect(&model_, &NimbraAppModel::sessionsChanged, this, [this] {
    applySessionFilter();
    inspectSelectedSession();
  });
  connect(&model_, &NimbraAppModel::selectedSessionIDChanged, this, &SessionsPageState::updateShownSession);
  // The new file's sessions follow at once and are filtered, searched and inspected afresh.
  connect(&model_, &NimbraAppModel::captureFileReplaced, this, &SessionsPageState::forgetKeptSessions);
  applySessionFilter();
  inspectSelectedSession();
}

SessionsPageState::~SessionsPageState() {
  searchStop_.request_stop();
  inspectionStop_.request_stop();
}

// --- Search ---

void SessionsPageState::setSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  emit searchTextChanged();
  if (text.isEmpty()) {
    searchDebounce_.cancel();
    setDebouncedSearchText(QString());
    return;
  }
  searchDebounce_.restart();
}

void SessionsPageState::clearSearch() { setSearchText(QString()); }

void SessionsPageState::setDebouncedSearchText(const QString& text) {
  if (text == debouncedSearchText_) return;
  const bool wasSearching = hasSearchQuery();
  debouncedSearchText_ = text;
  emit debouncedSearchTextChanged();
  applySessionFilter();
  if (wasSearching && !hasSearchQuery()) emit searchCleared();
}

std::string SessionsPageState::searchQuery() const {
  return std::string(trimmedOfWhitespaceAndNewlines(debouncedSearchText_.toStdString()));
}

// --- The list ---

void SessionsPageState::selectProtocolFilter(std::string_view filter) {
  if (filter == protocolFilter_) return;
  protocolFilter_ = std::string(filter);
  emit protocolFilterChanged();
  applySessionFilter();
}

SessionListFilterRequest SessionsPageState::filterRequest() const {
  return SessionListFilterRequest{searchQuery(), protocolFilter_, model_.publishedSessionRevision()};
}

void SessionsPageState::selectSession(const std::string& id) {
  detailFollow_.cancel();
  adoptedSessionID_ = id;
  model_.setSelectedSessionID(id);
  updateShownSession();
}

void SessionsPageState::reachSession(const std::string& id) {
  detailFollow_.restart();
  adoptedSessionID_ = id;
  model_.setSelectedSessionID(id);
}

void SessionsPageState::setKeyHeld(bool held) {
  keyHeld_ = held;
  // The pause is counted from the release.
  if (!held && detailFollow_.isWaiting()) detailFollow_.restart();
}

bool SessionsPageState::isListed(const std::string& sessionID) const {
  return std::any_of(visibleSessionResults_->begin(), visibleSessionResults_->end(),
                     [&](const SessionSearchResult& result) { return result.id() == sessionID; });
}

std::optional<CaptureSession> SessionsPageState::shownSession() const {
  if (!shownSessionID_) return std::nullopt;
  // Looked up by its id: while the keys move through the rows the model's selection runs ahead.
  for (const CaptureSession& session : model_.sessions())
    if (session.id == *shownSessionID_) return session;
  return std::nullopt;
}

void SessionsPageState::updateShownSession() {
  const auto offered = offeredSessionID(model_);
  // A session the user can see among the rows is as good as chosen: the model's newest session
  // shown at start, or one that a search cleared brings into sight.
  if (offered && offered != adoptedSessionID_ && isListed(*offered)) adoptedSessionID_ = offered;
  if (detailFollow_.isWaiting()) return;
  const auto shown = offered && offered == adoptedSessionID_ ? offered : std::nullopt;
  if (shown == shownSessionID_) return;
  shownSessionID_ = shown;
  // Everything of the previous session goes at once and the new one's parse is under way before
  // anyone is told, so the detail never meets the new session looking parsed and empty; one
  // signal tells of it all.
  selectedTransactionIndex_ = 0;
  isShowingAllTransactions_ = false;
  inspectedSessionID_.reset();
  inspectedTransactions_.reset();
  startInspection();
  emit shownSessionChanged();
}

void SessionsPageState::applySessionFilter() {
  const SessionListFilterRequest request = filterRequest();
  // One pass per request: a publication that leaves the request as it was changes nothing here.
  if (runningFilterRequest_ && *runningFilterRequest_ == request) return;
  runningFilterRequest_ = request;
  cancelSearch();

  if (request.query.empty()) {
    // The list the session list let go of last time is filled again: a new one of a thousand
    // rows would be fresh memory, and its first touch, page by page, costs the main thread more
    // than copying the rows into it.
    auto results = spareResults_ ? std::move(spareResults_) : std::make_shared<std::vector<SessionSearchResult>>();
    filterSessionsByProtocol(model_.sessions(), request.protocolFilter, *results);
    publishResults(std::move(results));
    sessionSearchMatchCache_ = std::make_shared<const SessionSearchMatchCache>();
    setFiltering(false);
    return;
  }

  setFiltering(true);
  auto job = std::make_shared<SearchJob>();
  // The sessions are copied into the list an earlier search gave back, for the reason the
  // protocol filter fills its previous list again.
  job->sessions = spareSearchSessions_ ? std::move(spareSearchSessions_) : std::make_shared<std::vector<CaptureSession>>();
  *job->sessions = model_.sessions();
  job->request = request;
  job->previous = sessionSearchMatchCache_;
  job->stop = searchStop_.get_token();
  const auto generation = searchGeneration_;
  searchRunner_.start(
      [job] {
        job->output = runSessionSearch(*job->sessions, job->request.query, job->request.protocolFilter,
                                       kMaximumListSearchBytes, *job->previous, job->stop);
        // Emptied here, off the main thread; the list keeps its capacity for the next search.
        job->sessions->clear();
      },
      this,
      [this, job, generation] {
        // The search is over: its copy of the sessions can take the next one.
        spareSearchSessions_ = std::move(job->sessions);
        if (generation != searchGeneration_ || job->output.wasCancelled) return;
        if (!(filterRequest() == job->request)) return;
        sessionSearchMatchCache_ = std::make_shared<const SessionSearchMatchCache>(std::move(job->output.cache));
        storeResults(std::move(job->output.results));
        setFiltering(false);
      });
}

void SessionsPageState::cancelSearch() {
  searchStop_.request_stop();
  searchStop_ = std::stop_source();
  ++searchGeneration_;
}

void SessionsPageState::storeResults(std::vector<SessionSearchResult> results) {
  publishResults(std::make_shared<std::vector<SessionSearchResult>>(std::move(results)));
}

void SessionsPageState::publishResults(std::shared_ptr<std::vector<SessionSearchResult>> results) {
  // Every list shared from here was made without const, so the one given back may be filled again.
  auto previous = std::const_pointer_cast<std::vector<SessionSearchResult>>(
      std::exchange(visibleSessionResults_, std::move(results)));
  emit visibleSessionResultsChanged();
  if (previous.use_count() == 1) spareResults_ = std::move(previous);
  updateShownSession();
}

void SessionsPageState::setFiltering(bool filtering) {
  if (filtering == isFilteringSessions_) return;
  isFilteringSessions_ = filtering;
  emit isFilteringSessionsChanged();
}

void SessionsPageState::forgetKeptSessions() {
  cancelSearch();
  // Nothing of the old sessions stays behind in the lists kept for reuse or in the match cache.
  spareResults_.reset();
  spareSearchSessions_.reset();
  sessionSearchMatchCache_ = std::make_shared<const SessionSearchMatchCache>();
  runningFilterRequest_.reset();
  cancelInspection();
  hasInspected_ = false;
}

void SessionsPageState::resetAfterClear() {
  forgetKeptSessions();
  searchDebounce_.cancel();
  const bool hadText = !searchText_.isEmpty();
  searchText_.clear();
  if (hadText) emit searchTextChanged();
  if (!debouncedSearchText_.isEmpty()) {
    debouncedSearchText_.clear();
    emit debouncedSearchTextChanged();
  }
  if (protocolFilter_ != kAllSessionsFilter) {
    protocolFilter_ = std::string(kAllSessionsFilter);
    emit protocolFilterChanged();
  }
  setFiltering(false);
  storeResults({});
  // The next publication of the model (the cleared list, then new sessions) fills the list.
  runningFilterRequest_ = filterRequest();
}

// --- The detail ---

void SessionsPageState::setDetailTab(SessionDetailTab tab) {
  if (tab == detailTab_) return;
  detailTab_ = tab;
  emit detailTabChanged();
}

void SessionsPageState::setSelectedTransactionIndex(int index) {
  if (index == selectedTransactionIndex_) return;
  selectedTransactionIndex_ = index;
  emit selectedTransactionIndexChanged();
}

void SessionsPageState::selectPreviousTransaction() {
  setSelectedTransactionIndex(std::max(static_cast<int>(shownTransactionIndex(
                                           inspectedTransactions_ ? inspectedTransactions_->transactions.size() : 0)) - 1,
                                       0));
}

void SessionsPageState::selectNextTransaction() {
  const auto count = static_cast<int>(inspectedTransactions_ ? inspectedTransactions_->transactions.size() : 0);
  setSelectedTransactionIndex(std::max(std::min(static_cast<int>(shownTransactionIndex(count)) + 1, count - 1), 0));
}

void SessionsPageState::chooseTransaction(int index) {
  setSelectedTransactionIndex(std::max(index, 0));
  setShowingAllTransactions(false);
}

void SessionsPageState::setShowingAllTransactions(bool showing) {
  if (showing == isShowingAllTransactions_) return;
  isShowingAllTransactions_ = showing;
  emit isShowingAllTransactionsChanged();
}

std::optional<SessionInspectionRequest> SessionsPageState::inspectionRequest() const {
  return SessionInspectionRequest::of(shownSession());
}

SharedHTTPTransactions SessionsPageState::transactionsOf(const std::string& sessionID) const {
  if (!inspectedSessionID_ || *inspectedSessionID_ != sessionID) return nullptr;
  return inspectedTransactions_;
}

std::size_t SessionsPageState::shownTransactionIndex(std::size_t count) const {
  const auto index = static_cast<std::size_t>(std::max(selectedTransactionIndex_, 0));
  return std::min(index, count == 0 ? 0 : count - 1);
}

void SessionsPageState::cancelInspection() {
  inspectionStop_.request_stop();
  inspectionStop_ = std::stop_source();
  ++inspectionGeneration_;
}

void SessionsPageState::inspectSelectedSession() {
  if (startInspection()) emit inspectionChanged();
}

bool SessionsPageState::startInspection() {
  auto session = shownSession();
  const auto request = SessionInspectionRequest::of(session);
  if (hasInspected_ && runningInspectionRequest_ == request) return false;
  hasInspected_ = true;
  runningInspectionRequest_ = request;
  cancelInspection();

  if (!session) {
    inspectedSessionID_.reset();
    inspectedTransactions_.reset();
    isInspectingSession_ = false;
    return true;
  }

  isInspectingSession_ = true;
  auto job = std::make_shared<InspectionJob>();
  job->session = std::move(*session);
  job->stop = inspectionStop_.get_token();
  const auto generation = inspectionGeneration_;
  inspectionRunner_.start([job] { job->transactions = httpTransactions(job->session, job->stop); }, this,
                          [this, job, generation, request] {
                            if (generation != inspectionGeneration_) return;
                            if (inspectionRequest() != request) return;
                            inspectedSessionID_ = job->session.id;
                            inspectedTransactions_ = std::move(job->transactions);
                            isInspectingSession_ = false;
                            const auto count = static_cast<int>(inspectedTransactions_->transactions.size());
                            setSelectedTransactionIndex(count > 0 ? std::min(count - 1, selectedTransactionIndex_)
                                                                  : std::min(0, selectedTransactionIndex_));
                            emit inspectionChanged();
                          });
  return true;
}

}  // namespace nimbra
