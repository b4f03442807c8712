#include "ui/sessions/SessionColumnHeader.h"

#include <QPainter>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/sessions/SessionListColumns.h"

namespace nimbra {

SessionColumnHeader::SessionColumnHeader(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  setNimbraAccessible(this, QAccessible::ColumnHeader, QString());
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  retranslate();
}

void SessionColumnHeader::retranslate() {
  const QStringList columns{qt::localized("地址"), qt::localized("协议"), qt::localized("大小"), qt::localized("时长")};
  setNimbraAccessibleName(this, columns.join(QStringLiteral(", ")));
  update();
}

void SessionColumnHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const NimbraPalette palette = NimbraPalette::current();
  painter.fillRect(rect(), palette.surface());
  painter.fillRect(QRect(0, height() - 1, width(), 1), palette.border());
  const std::string language = currentInterfaceLanguageCode();
  const auto columns = SessionListColumns::layout(QRect(0, 0, width(), height() - 1), language);
  painter.setFont(nimbraFont(11, QFont::Medium));
  painter.setPen(palette.secondaryText());
  const auto title = [&](const QRect& cell, const QString& text, Qt::Alignment alignment) {
    const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, cell.width());
    painter.drawText(cell, alignment | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  };
  title(columns.address, qt::localized("地址"), Qt::AlignLeft);
  title(columns.protocol, qt::localized("协议"), Qt::AlignLeft);
  title(columns.size, qt::localized("大小"), Qt::AlignRight);
  title(columns.time, qt::localized("时长"), Qt::AlignRight);
}

}  // namespace nimbra
