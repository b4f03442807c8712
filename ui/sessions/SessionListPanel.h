#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "ui/sessions/core/SessionSearchResult.h"

class QListView;
class QStackedLayout;

namespace nimbra {

class Scheduler;
class SessionColumnHeader;
class SessionListEmptyState;
class SessionListView;
class SessionListModel;
class SessionListTitleBlock;
class SessionRowDelegate;

// The left column of the sessions page on the surface colour: the title block with the count
// and the protocol filters, the column header, and the rows (a virtualised list, so a thousand
// sessions scroll smoothly) or, without rows, the placeholder. The column header stays at the top
// while the rows scroll under it. A click on a row asks for its session to be selected, and so
// does the keyboard reaching a row (told apart, since the detail waits for the keys to pause); the
// row of the model's selected session is marked at once, and is the list's chosen row for
// assistive technology once the keys pause.
class SessionListPanel : public QWidget {
  Q_OBJECT

 public:
  // `scheduler` times the list's wait for held keys to settle (SessionListView).
  SessionListPanel(Scheduler& scheduler, QWidget* parent);

  // New rows; the scroll position stays where it was.
  void setResults(SharedSessionSearchResults results);
  void setSelectedSessionID(const std::optional<std::string>& id);
  // The keys moving through the rows paused: the row they reached becomes the chosen one.
  void chooseReachedRow();
  void refreshTitle(bool hasSearchQuery, bool isFiltering, std::string_view protocolFilter);
  void refreshEmptyState(bool isCaptureRunning);
  void retranslate();

  SessionListTitleBlock* titleBlock() const { return title_; }
  SessionColumnHeader* columnHeader() const { return header_; }
  QListView* listView() const;
  SessionListModel* listModel() const { return model_; }
  SessionListEmptyState* emptyState() const { return empty_; }

 signals:
  void protocolFilterClicked(std::string_view filter);
  void sessionClicked(const std::string& id);
  // The keyboard (or assistive technology) made the session's row the current one.
  void sessionReached(const std::string& id);
  // A navigation key is held down in the list, or was let go (SessionListView).
  void keyHeldChanged(bool held);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void syncCurrentRow();

  SessionListTitleBlock* title_;
  SessionColumnHeader* header_;
  QStackedLayout* body_;
  SessionListView* list_;
  SessionListModel* model_;
  SessionRowDelegate* delegate_;
  SessionListEmptyState* empty_;
  bool syncingCurrentRow_ = false;
  // The keys reached a row that is not chosen yet (SessionListView).
  bool rowWaitsForKeys_ = false;
};

}  // namespace nimbra
