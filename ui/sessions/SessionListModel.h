#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>

#include "ui/sessions/core/SessionSearchResult.h"

namespace nimbra {

// The rows of the session list: the page's visible results, in order, with the selected
// session's id so the delegate can mark its row. Each row's accessible text reads its address,
// host or match places, protocol, size and time.
//
// A new list arrives every refresh while traffic flows. It is applied as the changes it makes,
// not as a reset: rows of sessions that left are removed, the rest are moved into the new order,
// new sessions are inserted, and only rows whose shown values changed are reported as changed,
// so the view keeps its place and repaints only what differs. The rows point into the shared list
// they came from, so a refresh copies no session.
class SessionListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit SessionListModel(QObject* parent = nullptr);

  void setResults(SharedSessionSearchResults results);
  void setResults(std::vector<SessionSearchResult> results);
  void setSelectedSessionID(const std::optional<std::string>& id);
  // Texts and widths follow the interface language: every row is drawn again.
  void retranslate();

  const SessionSearchResult& resultAt(int row) const { return *rows_.at(static_cast<std::size_t>(row)); }
  bool isSelected(int row) const;
  // The row of a session, or -1.
  int rowOf(const std::string& sessionID) const;
  const std::optional<std::string>& selectedSessionID() const { return selectedSessionID_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  void removeRowsMissingFrom(const std::vector<SessionSearchResult>& results);
  void moveRowsIntoOrderOf(const std::vector<SessionSearchResult>& results);
  void insertRowsNewIn(const std::vector<SessionSearchResult>& results);
  void storeChangedRows(const std::vector<SessionSearchResult>& results);

  // The list the rows point into; while a new list is applied, rows point into either.
  SharedSessionSearchResults source_;
  std::vector<const SessionSearchResult*> rows_;
  std::optional<std::string> selectedSessionID_;
};

}  // namespace nimbra
