#include "ui/sessions/SessionListColumns.h"

#include <algorithm>

namespace nimbra {

SessionListColumns SessionListColumns::layout(const QRect& area, std::string_view languageCode) {
  const int top = area.top();
  const int height = area.height();
  const int left = area.left() + kHorizontalPadding;
  const int right = area.right() + 1 - kHorizontalPadding;
  const int timeWidth = SessionListColumns::timeWidth(languageCode);
  const int sizeWidth = SessionListColumns::sizeWidth(languageCode);

  SessionListColumns columns;
  columns.direction = QRect(left, top, kDirectionWidth, height);
  columns.time = QRect(right - timeWidth, top, timeWidth, height);
  columns.size = QRect(columns.time.left() - kSpacing - sizeWidth, top, sizeWidth, height);
  columns.protocol = QRect(columns.size.left() - kSpacing - kProtocolWidth, top, kProtocolWidth, height);
  const int addressLeft = columns.direction.right() + 1 + kSpacing;
  columns.address = QRect(addressLeft, top, std::max(0, columns.protocol.left() - kSpacing - addressLeft), height);
  return columns;
}

}  // namespace nimbra
