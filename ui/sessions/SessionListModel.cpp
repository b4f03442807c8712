#include "ui/sessions/SessionListModel.h"

#include <QStringList>

#include "app/QtLocalized.h"
#include "records/SaturatingAdd.h"
#include "ui/kit/NimbraByteCount.h"
#include "ui/sessions/SessionDisplayText.h"
#include "ui/sessions/SessionProtocolFilter.h"
#include "ui/sessions/SessionTimeText.h"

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

}  // namespace

SessionListModel::SessionListModel(QObject* parent) : QAbstractListModel(parent) {}

void SessionListModel::setResults(const std::vector<SessionSearchResult>& results) {
  beginResetModel();
  results_ = results;
  endResetModel();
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
  if (!results_.empty()) emit dataChanged(index(0), index(static_cast<int>(results_.size()) - 1));
}

bool SessionListModel::isSelected(int row) const {
  return selectedSessionID_ && row >= 0 && row < rowCount() && resultAt(row).id() == *selectedSessionID_;
}

int SessionListModel::rowOf(const std::string& sessionID) const {
  for (std::size_t row = 0; row < results_.size(); ++row) {
    if (results_[row].id() == sessionID) return static_cast<int>(row);
  }
  return -1;
}

int SessionListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(results_.size());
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
