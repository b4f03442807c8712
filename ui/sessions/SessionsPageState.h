#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QString>

#include "app/Debounce.h"
#include "app/view_state/SessionDetailTab.h"
#include "records/http/HTTPTransactionCache.h"
#include "ui/sessions/SessionInspectionRequest.h"
#include "ui/sessions/SessionListFilterRequest.h"
#include "ui/sessions/core/SessionSearchEngine.h"

namespace nimbra {

class BackgroundTaskRunner;
class NimbraAppModel;
class Scheduler;

// The sessions page's own state and the three pieces of work that keep it current:
// - the search debounce: a typed text reaches the list filter 300 ms after the last keystroke
//   (at once when the field is emptied);
// - the list filter: without a query the protocol filter alone, on the main thread; with one a
//   content search on the search runner, cancelled when the query, the filter or the model's
//   session list changes, its result stored only while its request is still the current one;
// - the inspection: the selected session's HTTP transactions parsed on the inspection runner,
//   again whenever another session is shown or the shown one gains bytes, events or
//   truncation, stored only while the shown session still matches.
// The detail shows the model's selected session once the user chose it, or once the list showed
// its row. A row reached by the keyboard is chosen at once, but the detail follows it only once
// the keys pause for kDetailFollowDelay (after a held key's release): keys moving through the list
// tell a screen reader of the rows alone (SessionListView), and the detail is built once, where
// the keys stop.
// The model puts the newest session in the place of a selected one that left its list; while a
// search or a filter hides that newcomer the detail shows none, rather than a session the user
// neither chose nor can see among the rows.
// Everything here lives on the main thread; the runners' work gets copies and touches nothing of
// the page, so a page deleted while work runs only drops the result.
class SessionsPageState : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kSearchDebounce = Debounce::kTypingPause;
  static constexpr std::size_t kMaximumListSearchBytes = 65536;
  static constexpr std::chrono::milliseconds kDetailFollowDelay{200};

  SessionsPageState(NimbraAppModel& model, Scheduler& scheduler, BackgroundTaskRunner& searchRunner,
                    BackgroundTaskRunner& inspectionRunner, QObject* parent = nullptr);
  ~SessionsPageState() override;

  NimbraAppModel& model() const { return model_; }

  // --- Search ---
  const QString& searchText() const { return searchText_; }
  void setSearchText(const QString& text);
  // The field's clear button: the text and the debounced text empty at once.
  void clearSearch();
  const QString& debouncedSearchText() const { return debouncedSearchText_; }
  // The debounced text trimmed of white space and line breaks: what the list and the payload
  // panels search for.
  std::string searchQuery() const;
  bool hasSearchQuery() const { return !searchQuery().empty(); }

  // --- The list ---
  const std::string& protocolFilter() const { return protocolFilter_; }
  void selectProtocolFilter(std::string_view filter);
  const std::vector<SessionSearchResult>& visibleSessionResults() const { return *visibleSessionResults_; }
  // The same list, shared with the session list so it is not copied on every refresh.
  const SharedSessionSearchResults& sharedVisibleSessionResults() const { return visibleSessionResults_; }
  const SessionSearchMatchCache& sessionSearchMatchCache() const { return *sessionSearchMatchCache_; }
  bool isFilteringSessions() const { return isFilteringSessions_; }
  SessionListFilterRequest filterRequest() const;
  // A click on a row (also on the selected one): the detail shows its session at once.
  void selectSession(const std::string& id);
  // The keyboard reached a row: its session is chosen now, and shown once the keys pause.
  void reachSession(const std::string& id);
  // A navigation key is held down in the list, or was let go: however long its repeats pause,
  // the detail waits for the key's release before it follows the row it reached.
  void setKeyHeld(bool held);

  // The session the detail shows (see above): its id, and the session as the model lists it now.
  const std::optional<std::string>& shownSessionID() const { return shownSessionID_; }
  std::optional<CaptureSession> shownSession() const;

  // --- The detail ---
  SessionDetailTab detailTab() const { return detailTab_; }
  void setDetailTab(SessionDetailTab tab);
  int selectedTransactionIndex() const { return selectedTransactionIndex_; }
  void selectPreviousTransaction();
  void selectNextTransaction();
  // A row of the list of all transactions: shows it and closes the list.
  void chooseTransaction(int index);
  bool isShowingAllTransactions() const { return isShowingAllTransactions_; }
  void setShowingAllTransactions(bool showing);
  void toggleAllTransactions() { setShowingAllTransactions(!isShowingAllTransactions_); }

  const std::optional<std::string>& inspectedSessionID() const { return inspectedSessionID_; }
  // Null until a parse was stored (and after a new selection emptied it).
  const SharedHTTPTransactions& inspectedTransactions() const { return inspectedTransactions_; }
  bool isInspectingSession() const { return isInspectingSession_; }
  std::optional<SessionInspectionRequest> inspectionRequest() const;

  // The transactions the detail shows for `sessionID`: the inspected ones when they belong to
  // it, else none (null).
  SharedHTTPTransactions transactionsOf(const std::string& sessionID) const;
  // `selectedTransactionIndex` limited to the last of `count` transactions.
  std::size_t shownTransactionIndex(std::size_t count) const;

  // After the sessions were cleared: no search text, every protocol, an empty list and cache.
  void resetAfterClear();

 signals:
  void searchTextChanged();
  void debouncedSearchTextChanged();
  // The user's search text lost its last character that searched (the clear button, the keys, a
  // screen reader's editing): the list shows every row of the protocol filter again, already.
  void searchCleared();
  void protocolFilterChanged();
  void visibleSessionResultsChanged();
  void isFilteringSessionsChanged();
  void detailTabChanged();
  void selectedTransactionIndexChanged();
  void isShowingAllTransactionsChanged();
  // `inspectedSessionID`, `inspectedTransactions` or `isInspectingSession` changed.
  void inspectionChanged();
  // The keyboard's moves through the rows paused (kDetailFollowDelay after the last one); the
  // detail follows right after.
  void keysPaused();
  // The detail shows another session, or none (never for a repeat of the same one). The
  // transaction index, the list of all transactions and the inspection start afresh with it,
  // told by this signal alone.
  void shownSessionChanged();

 private:
  void setDebouncedSearchText(const QString& text);
  // Drops what the page kept of the model's sessions (reused lists, search matches, the running
  // search and inspection), so the next list is filtered, searched and inspected from nothing.
  void forgetKeptSessions();
  void applySessionFilter();
  void storeResults(std::vector<SessionSearchResult> results);
  void publishResults(std::shared_ptr<std::vector<SessionSearchResult>> results);
  void setFiltering(bool filtering);
  void cancelSearch();
  // Follows the model's selection and the rows into the session the detail shows.
  void updateShownSession();
  bool isListed(const std::string& sessionID) const;
  void inspectSelectedSession();
  // Starts the inspection the shown session needs, if it needs a new one; tells no one.
  bool startInspection();
  void cancelInspection();
  void setSelectedTransactionIndex(int index);

  NimbraAppModel& model_;
  BackgroundTaskRunner& searchRunner_;
  BackgroundTaskRunner& inspectionRunner_;

  QString searchText_;
  QString debouncedSearchText_;
  Debounce searchDebounce_;
  std::string protocolFilter_;
  SharedSessionSearchResults visibleSessionResults_;
  // The previous list once nothing else reads it, to be filled again by the next protocol filter.
  std::shared_ptr<std::vector<SessionSearchResult>> spareResults_;
  // The sessions a finished search worked on, to be copied over by the next one.
  std::shared_ptr<std::vector<CaptureSession>> spareSearchSessions_;
  std::shared_ptr<const SessionSearchMatchCache> sessionSearchMatchCache_;
  bool isFilteringSessions_ = false;
  std::optional<SessionListFilterRequest> runningFilterRequest_;
  std::uint64_t searchGeneration_ = 0;
  std::stop_source searchStop_;

  // The selection the user made (or the list showed), and the session the detail shows.
  std::optional<std::string> adoptedSessionID_;
  // Holds the detail back while keys move through the rows (reachSession).
  Debounce detailFollow_;
  bool keyHeld_ = false;
  std::optional<std::string> shownSessionID_;
  SessionDetailTab detailTab_ = SessionDetailTab::overview;
  int selectedTransactionIndex_ = 0;
  bool isShowingAllTransactions_ = false;
  std::optional<std::string> inspectedSessionID_;
  SharedHTTPTransactions inspectedTransactions_;
  bool isInspectingSession_ = false;
  bool hasInspected_ = false;
  std::optional<SessionInspectionRequest> runningInspectionRequest_;
  std::uint64_t inspectionGeneration_ = 0;
  std::stop_source inspectionStop_;
};

}  // namespace nimbra
