#include "ui/sessions/SessionListModel.h"

#include <algorithm>
#include <utility>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <QStringList>

#include "app/QtLocalized.h"
#include "records/SaturatingAdd.h"
#include "ui/kit/NimbraByteCount.h"
#include "ui/sessions/SessionProtocolFilter.h"
#include "ui/sessions/SessionTimeText.h"
#include "ui/sessions/payload/DisplaySafeText.h"

namespace nimbra {

namespace {

QString protocolTitle(const CaptureSession& session) {
  switch (sessionProtocolClass(session)) {
    case SessionProtocolClass::httpsPlaintext: return qt::localized("HTTPS 明文");
    case SessionProtocolClass::https: return QStringLiteral("HTTPS");
    case SessionProtocolClass::http: break;
  }
  return QStringLiteral("HTTP");
}

QString accessibleText(const SessionSearchResult& result) {
  const CaptureSession& session = result.session;
  QStringList parts{displaySafeText(session.displayAddress())};
  if (result.matches.contains(SessionSearchMatchLocation::requestContent)) parts << qt::localized("请求内容");
  if (result.matches.contains(SessionSearchMatchLocation::responseContent)) parts << qt::localized("响应内容");
  if (parts.size() == 1) parts << displaySafeText(session.host);
  parts << protocolTitle(session) << formatByteCount(saturatingAdd(session.uploadBytes, session.downloadBytes))
        << sessionTimeOfDayText(session.lastActivity, currentInterfaceLanguageCode());
  return parts.join(QStringLiteral(", "));
}

// Whether a row would be drawn and read the same: every value of the session the row or its
// accessible text shows, and the match places. The recorded bytes are not shown.
bool showsSameRow(const SessionSearchResult& a, const SessionSearchResult& b) {
  const CaptureSession& x = a.session;
  const CaptureSession& y = b.session;
  return a.matches == b.matches && x.id == y.id && x.host == y.host && x.port == y.port &&
         x.transportProtocol == y.transportProtocol && x.captureType == y.captureType && x.decrypted == y.decrypted &&
         x.uploadBytes == y.uploadBytes && x.downloadBytes == y.downloadBytes && x.lastActivity == y.lastActivity &&
         x.isMetadataOnly == y.isMetadataOnly && x.hasPlaintextStream == y.hasPlaintextStream;
}

}  // namespace

SessionListModel::SessionListModel(QObject* parent) : QAbstractListModel(parent) {}

void SessionListModel::setResults(std::vector<SessionSearchResult> results) {
  setResults(std::make_shared<const std::vector<SessionSearchResult>>(std::move(results)));
}

void SessionListModel::setResults(SharedSessionSearchResults results) {
  if (!results) results = std::make_shared<const std::vector<SessionSearchResult>>();
  // The old list stays alive until every row points into the new one.
  const SharedSessionSearchResults previous = std::exchange(source_, results);
  removeRowsMissingFrom(*results);
  moveRowsIntoOrderOf(*results);
  insertRowsNewIn(*results);
  storeChangedRows(*results);
}

void SessionListModel::removeRowsMissingFrom(const std::vector<SessionSearchResult>& results) {
  std::unordered_set<std::string_view> kept;
  kept.reserve(results.size());
  for (const auto& result : results) kept.insert(result.id());
  // From the bottom up, one block of neighbouring rows at a time, so the rows above keep their numbers.
  int row = static_cast<int>(rows_.size()) - 1;
  while (row >= 0) {
    if (kept.contains(rows_[static_cast<std::size_t>(row)]->id())) {
      --row;
      continue;
    }
    int first = row;
    while (first > 0 && !kept.contains(rows_[static_cast<std::size_t>(first - 1)]->id())) --first;
    beginRemoveRows(QModelIndex(), first, row);
    rows_.erase(rows_.begin() + first, rows_.begin() + row + 1);
    endRemoveRows();
    row = first - 1;
  }
}

void SessionListModel::moveRowsIntoOrderOf(const std::vector<SessionSearchResult>& results) {
  // Every remaining row is in `results`; where it stands there is its new rank.
  std::unordered_map<std::string_view, std::size_t> rankOf;
  rankOf.reserve(results.size());
  for (std::size_t i = 0; i < results.size(); ++i) rankOf.emplace(results[i].id(), i);
  std::vector<std::size_t> ranks;
  ranks.reserve(rows_.size());
  for (const auto* result : rows_) ranks.push_back(rankOf.at(result->id()));
  if (std::is_sorted(ranks.begin(), ranks.end())) return;

  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> order(rows_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return ranks[static_cast<std::size_t>(a)] < ranks[static_cast<std::size_t>(b)];
  });
  std::vector<int> newRowOf(order.size());
  std::vector<const SessionSearchResult*> reordered;
  reordered.reserve(rows_.size());
  for (std::size_t newRow = 0; newRow < order.size(); ++newRow) {
    newRowOf[static_cast<std::size_t>(order[newRow])] = static_cast<int>(newRow);
    reordered.push_back(rows_[static_cast<std::size_t>(order[newRow])]);
  }
  rows_ = std::move(reordered);
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& index : before)
    after.push_back(index.isValid() ? this->index(newRowOf[static_cast<std::size_t>(index.row())]) : index);
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void SessionListModel::insertRowsNewIn(const std::vector<SessionSearchResult>& results) {
  // The rows left are in the order of `results`, which holds them and the new ones between them.
  std::size_t row = 0;
  std::size_t next = 0;
  while (next < results.size()) {
    if (row < rows_.size() && rows_[row]->id() == results[next].id()) {
      ++row;
      ++next;
      continue;
    }
    std::size_t end = next;
    while (end < results.size() && !(row < rows_.size() && rows_[row]->id() == results[end].id())) ++end;
    beginInsertRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row + (end - next) - 1));
    std::vector<const SessionSearchResult*> inserted;
    inserted.reserve(end - next);
    for (std::size_t i = next; i < end; ++i) inserted.push_back(&results[i]);
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(row), inserted.begin(), inserted.end());
    endInsertRows();
    row += end - next;
    next = end;
  }
}

void SessionListModel::storeChangedRows(const std::vector<SessionSearchResult>& results) {
  // Row for row the same sessions now (a list naming a session twice is taken whole instead);
  // report each block of neighbouring rows that look different.
  if (rows_.size() != results.size()) {
    beginResetModel();
    rows_.clear();
    for (const auto& result : results) rows_.push_back(&result);
    endResetModel();
    return;
  }
  int firstChanged = -1;
  for (std::size_t row = 0; row <= results.size(); ++row) {
    const bool changed = row < results.size() && !showsSameRow(*rows_[row], results[row]);
    if (row < results.size()) rows_[row] = &results[row];
    if (changed && firstChanged < 0) firstChanged = static_cast<int>(row);
    if (!changed && firstChanged >= 0) {
      emit dataChanged(index(firstChanged), index(static_cast<int>(row) - 1));
      firstChanged = -1;
    }
  }
}

void SessionListModel::setSelectedSessionID(const std::optional<std::string>& id) {
  if (id == selectedSessionID_) return;
  const int before = selectedSessionID_ ? rowOf(*selectedSessionID_) : -1;
  selectedSessionID_ = id;
  const int after = id ? rowOf(*id) : -1;
  for (const int row : {before, after}) {
    if (row >= 0) emit dataChanged(index(row), index(row));
  }
}

void SessionListModel::retranslate() {
  if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
}

bool SessionListModel::isSelected(int row) const {
  return selectedSessionID_ && row >= 0 && row < rowCount() && resultAt(row).id() == *selectedSessionID_;
}

int SessionListModel::rowOf(const std::string& sessionID) const {
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (rows_[row]->id() == sessionID) return static_cast<int>(row);
  }
  return -1;
}

int SessionListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SessionListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const SessionSearchResult& result = resultAt(index.row());
  switch (role) {
    case Qt::DisplayRole: return displaySafeText(result.session.displayAddress());
    case Qt::AccessibleTextRole: return accessibleText(result);
    default: return {};
  }
}

}  // namespace nimbra
