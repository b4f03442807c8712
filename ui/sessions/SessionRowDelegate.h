#pragma once

#include <QStyledItemDelegate>

namespace nimbra {

class SessionListModel;

// Draws one row of the session list, 70 high: the direction arrow (green down when more came
// back than went out, else coral up), the address (in the search-match colour over an amber
// wash with a magnifying glass when the search found it there) over the host or the markers of
// the content the search found, the protocol badge, the size and the time of the last
// activity. The selected session's row has a coral wash and a 2-wide coral bar at its leading
// edge. Captured texts are drawn as plain text with hidden and reordering characters shown.
class SessionRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 70;

  SessionRowDelegate(const SessionListModel& model, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const SessionListModel& model_;
};

}  // namespace nimbra
