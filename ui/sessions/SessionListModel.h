#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>

#include "ui/sessions/SessionSearchResult.h"

namespace nimbra {

// The rows of the session list: the page's visible results, in order, with the selected
// session's id so the delegate can mark its row. Each row's accessible text reads its address,
// host or match places, protocol, size and time.
class SessionListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit SessionListModel(QObject* parent = nullptr);

  void setResults(const std::vector<SessionSearchResult>& results);
  void setSelectedSessionID(const std::optional<std::string>& id);
  // Texts and widths follow the interface language: every row is drawn again.
  void retranslate();

  const SessionSearchResult& resultAt(int row) const { return results_.at(static_cast<std::size_t>(row)); }
  bool isSelected(int row) const;
  // The row of a session, or -1.
  int rowOf(const std::string& sessionID) const;
  const std::optional<std::string>& selectedSessionID() const { return selectedSessionID_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<SessionSearchResult> results_;
  std::optional<std::string> selectedSessionID_;
};

}  // namespace nimbra
